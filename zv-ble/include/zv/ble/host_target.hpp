#pragma once
// Whom the host peripheral advertises for: a raw session key, or the bond of a device id. The
// daemon's peripheral and the commands that run a peripheral of their own resolve it here.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <zv/ble/peripheral.hpp>

namespace zv::ble::host_target {

struct HostTarget {
  std::string local_name;
  std::optional<std::string> device_id;
  std::optional<std::string> session_key;
};

// Session keys and device ids: leading "0x" runs, then "0X" runs, removed; every white-space
// character removed; then exactly 16 hexadecimal digits, or
// "session key must be exactly 16 hex chars (8 bytes)".
std::expected<std::array<std::uint8_t, 8>, std::string> parse_key_hex(std::string_view text);

// Device ids compare in their canonical form: the 8 bytes of the key text rule, or the text
// itself when it is no key text.
bool same_device_id(std::string_view a, std::string_view b);

// "1.2.3" into three bytes; a missing or unreadable piece gives 0, pieces past the third are
// ignored.
std::array<std::uint8_t, 3> parse_firmware_version(std::string_view text);

// Raw mode when the target holds a session key (the bond store is not read); bond mode with
// only a device id. Errors carry their cause behind ": " ("load bond store: ...",
// "invalid Device ID: X: ..."); "no device id and no session key"; "no bond found for Device
// ID X. Run `zentravoke ble handshake` first."
std::expected<peripheral::PeripheralConfig, std::string> resolve_peripheral_config(const HostTarget& target);

}  // namespace zv::ble::host_target
