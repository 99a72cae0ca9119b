#pragma once
// Text grammar of macro triggers ("jc2.right.a", "xbox.stick:left.up") and macro button
// names, and the formatters that write a stored trigger back as its source text. The options
// that go with a trigger (its deadzone, its threshold) are named by what they set; each front
// end spells them.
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

// A refusal of a macro's trigger with its options, and of a macro built from its parts. Where an
// option given does not go with the trigger, or the macro has no tap, the kind says which; a
// front end words it with its own names of the options (none are here). A trigger, tap or
// activator refused whatever the options is `refused`, with the grammar's own sentence.
struct MacroSpecError {
  enum class Kind : std::uint8_t {
    refused,                       // text
    without_tap,                   // a macro of no step
    deadzone_needs_jc2_stick,      // a deadzone with a trigger other than a Joy-Con 2 stick direction
    deadzone_needs_stick,          // a deadzone with a trigger other than a stick direction
    threshold_needs_xbox_trigger,  // a threshold with a trigger other than Xbox LT/RT
    deadzone_out_of_range,         // a stick direction's deadzone outside 5..90
  };
  Kind kind = Kind::refused;
  std::string text;  // refused
  bool operator==(const MacroSpecError&) const = default;
};
template <class T>
using SpecResult = std::expected<T, MacroSpecError>;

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
SpecResult<std::optional<ParsedTrigger>> parse_jc2_trigger_source(std::string_view text,
                                                                  std::optional<std::uint8_t> deadzone);
SpecResult<std::optional<ParsedTrigger>> parse_pad_trigger_source(std::string_view text,
                                                                  std::optional<std::uint8_t> deadzone,
                                                                  std::optional<std::uint8_t> threshold);

// A stored trigger written back as the grammar reads it: its source text, and the option its
// `reserved` sets with that source (a stick direction's deadzone, an Xbox LT/RT threshold) with
// the value stored, 0 when none was given. The front end spells the option.
struct TriggerSourceText {
  enum class Option : std::uint8_t { none, deadzone, threshold };
  std::string source;
  Option option = Option::none;
  std::uint16_t value = 0;
  bool operator==(const TriggerSourceText&) const = default;
};
// Nothing for a trigger of another kind, or one whose id names no source.
std::optional<TriggerSourceText> format_jc2_trigger_source(const OndrelMacroTriggerV1& trigger);
std::optional<TriggerSourceText> format_pad_trigger_source(const OndrelMacroTriggerV1& trigger);

}  // namespace zv::protocol::ondrel_macro
