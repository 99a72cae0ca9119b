#pragma once
// The USB device type the adapter emulates.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zv::ble {

enum class DeviceMode : std::uint8_t { Kbm = 0, NsPro = 1, Xbox360 = 2 };

// "kbm", "nspro", "xbox360".
std::string_view device_mode_name(DeviceMode m);
// On the INFO channel and in bonds.json a mode is its value plus one.
inline std::uint8_t device_mode_wire(DeviceMode m) { return static_cast<std::uint8_t>(m) + 1; }
std::optional<DeviceMode> device_mode_from_wire(std::uint8_t b);
// ASCII case-insensitive, nothing trimmed; "unknown device mode: <text>".
std::expected<DeviceMode, std::string> parse_device_mode(std::string_view text);

}  // namespace zv::ble
