#pragma once
// The decoded Joy-Con 2 input states of `jc2 monitor`: one INFO frame to a state, and the text
// line and JSON object of a state.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zv::protocol::jc2 {
struct Jc2InputState;
}

namespace zv::cli::commands::ble::session {

// A frame of type 0x8F decoded (its decoder's error text on failure); none for any other type.
std::expected<std::optional<protocol::jc2::Jc2InputState>, std::string> decode_input_state_frame(
    std::span<const std::uint8_t> frame);
// "left seq=1 buttons=0x000042 pressed=Up,L stick=(0,0) trigger=(0,0) accel=(0,0,0) gyro=(0,0,0)"
std::string format_input_state_line(const protocol::jc2::Jc2InputState& s);
nlohmann::json input_state_json(const protocol::jc2::Jc2InputState& s);

}  // namespace zv::cli::commands::ble::session
