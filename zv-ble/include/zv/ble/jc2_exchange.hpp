#pragma once
// The link state a Joy-Con 2 acknowledgement carries, whoever holds the peripheral (the daemon,
// or a `ble jc2` command running one of its own).

#include <cstdint>
#include <span>
#include <string_view>

namespace zv::ble::jc2_exchange {

// The state byte of an acknowledgement: its first payload byte when below 8, else 0xFF (none).
std::uint8_t jc2_state_byte(std::span<const std::uint8_t> payload);
// "OFF" .. "SINGLE_CONN" for 0..7, "UNKNOWN" for anything else (0xFF: no state).
std::string_view jc2_state_name(std::uint8_t state);

}  // namespace zv::ble::jc2_exchange
