#pragma once
// The Joy-Con 2 simulator's option values: side, scenario and button, each read from free text.

#include <expected>
#include <string>
#include <string_view>

#include <zv/ble/jc2_peripheral.hpp>

namespace zv::device_joycon::sim {

using zv::ble::jc2_peripheral::Jc2SimButton;
using zv::ble::jc2_peripheral::Jc2SimScenario;
using zv::ble::jc2_peripheral::Jc2SimSide;

// Trimmed, ASCII lower-cased, then every white space, "-" and "_" removed.
std::string normalize_token(std::string_view text);

// Errors: "invalid Joy-Con 2 side: {}", "invalid Joy-Con 2 sim scenario: {}",
// "invalid Joy-Con 2 button: {}", each with the text as given.
std::expected<Jc2SimSide, std::string> parse_side(std::string_view text);
std::expected<Jc2SimScenario, std::string> parse_scenario(std::string_view text);
std::expected<Jc2SimButton, std::string> parse_button(std::string_view text);

}  // namespace zv::device_joycon::sim
