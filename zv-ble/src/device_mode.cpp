#include <zv/ble/device_mode.hpp>

#include <zv/core/text.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::ble {

std::string_view device_mode_name(DeviceMode m) {
  // Every mode is a known device type: its wire value is the mode plus one.
  return protocol::ondrel_info::device_type_name(device_mode_wire(m));
}

std::optional<DeviceMode> device_mode_from_wire(std::uint8_t b) {
  if (b < 1 || b > 3) return std::nullopt;
  return DeviceMode(static_cast<DeviceMode::Value>(b - 1));
}

std::expected<DeviceMode, std::string> DeviceMode::parse(std::string_view text) {
  const std::string lower = core::to_ascii_lowercase(text);
  if (lower == "kbm") return DeviceMode::Kbm;
  if (lower == "nspro") return DeviceMode::NsPro;
  if (lower == "xbox360") return DeviceMode::Xbox360;
  return std::unexpected("unknown device mode: " + std::string(text));
}

std::expected<DeviceMode, std::string> parse_device_mode(std::string_view text) { return DeviceMode::parse(text); }

}  // namespace zv::ble
