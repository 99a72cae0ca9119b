#pragma once
// The printer of the Joy-Con 2 controller families (the QUERY_DEVICE_FAMILY reply): the
// one-shot reports of `ble jc2` and `ondrel jc2` print the family words, the session its
// bilingual labels, from the record or from the daemon's answer.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zv::protocol::jc2 {
struct Jc2Families;
}

namespace zv::cli::commands::printers {

using zv::protocol::jc2::Jc2Families;

// `ble jc2 family`: the record's JSON form (pretty), or "Left  family: {}" and "Right family: {}".
void print_ble_jc2_family(bool json, const Jc2Families& f);
// `ondrel jc2 family`: the record's JSON form (pretty), or a cyan title and two dimmed lines.
void print_usb_jc2_family(bool json, const Jc2Families& f);

// The session's texts; each returns the text and prints nothing. Codes are the reply's bytes.
// The bilingual label of a family code; "unknown/not connected" for 0 and anything unknown.
std::string family_label_of(std::uint8_t code);
// "JC2 family: left={label}, right={label}".
std::string format_jc2_family(std::array<std::uint8_t, 2> codes);
// "JC2 {side} connected: {own label}; left={label}, right={label}".
std::string family_label(std::string_view side, std::array<std::uint8_t, 2> codes);
// The same two lines from the daemon's answer to a family query; nothing without `family`.
std::optional<std::string> format_family_report(const nlohmann::json& reply);
std::optional<std::string> format_family_report_json(std::string_view side, const nlohmann::json& reply);
// The member `key + "_name"` when present, else `key`; "unknown" unless it is a string.
std::string json_name_field(const nlohmann::json& object, std::string_view key);
// The frame description's part of a QUERY_DEVICE_FAMILY acknowledgement:
// "left_family={label}, right_family={label}".
std::string jc2_family_detail(const Jc2Families& f);

}  // namespace zv::cli::commands::printers
