#pragma once
// Text grammar of macro triggers ("jc2.right.a", "xbox.stick:left.up") and macro button
// names, and the formatters that write a stored trigger back as text.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zv/protocol/ondrel_macro.hpp"

namespace zv::protocol::ondrel_macro {

template <class T>
using TextResult = std::expected<T, std::string>;

struct ParsedTrigger {
  OndrelMacroTriggerType trigger_type = OndrelMacroTriggerType::keyboard_key;
  std::uint16_t trigger_id = 0;
  std::uint16_t param = 0;  // goes to the trigger's `reserved`
  bool operator==(const ParsedTrigger&) const = default;
};

// Trimmed, ASCII-lowercased, "_" turned into "-".
std::string normalize_macro_word(std::string_view text);
TextResult<std::uint16_t> parse_xbox_button(std::string_view name);
TextResult<std::uint16_t> parse_nspro_button(std::string_view name);

TextResult<std::uint8_t> require_jc2_trigger_side(std::string_view word);
TextResult<std::uint8_t> parse_jc2_trigger_button(std::uint8_t side, std::string_view word);
TextResult<std::uint8_t> parse_jc2_trigger_stick(std::string_view word);
TextResult<std::pair<std::uint8_t, std::uint8_t>> parse_pad_stick_direction(std::string_view operand,
                                                                             std::string_view device_label);

// Nothing (in the success value) when the text is not of the grammar.
TextResult<std::optional<ParsedTrigger>> parse_jc2_trigger_source(std::string_view text,
                                                                  std::optional<std::uint8_t> deadzone);
TextResult<std::optional<ParsedTrigger>> parse_pad_trigger_source(std::string_view text,
                                                                  std::optional<std::uint8_t> deadzone,
                                                                  std::optional<std::uint8_t> threshold);

std::optional<std::string> format_jc2_trigger_source(const OndrelMacroTriggerV1& trigger);
std::optional<std::string> format_pad_trigger_source(const OndrelMacroTriggerV1& trigger);

}  // namespace zv::protocol::ondrel_macro
