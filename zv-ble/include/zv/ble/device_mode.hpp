#pragma once
// The USB device type the adapter emulates.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zv::ble {

// A closed set of three values that also carries its parser, so callers write
// `DeviceMode::parse(text)`. It converts to its enumeration, which keeps `switch`,
// comparisons and `DeviceMode::Kbm` working as with a plain enum.
class DeviceMode {
 public:
  enum Value : std::uint8_t { Kbm = 0, NsPro = 1, Xbox360 = 2 };

  constexpr DeviceMode() = default;
  constexpr DeviceMode(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }

  // ASCII letters compared in lower case with "kbm", "nspro" and "xbox360"; nothing is
  // trimmed and there are no aliases. Fails with "unknown device mode: " followed by the
  // text exactly as given.
  static std::expected<DeviceMode, std::string> parse(std::string_view text);

 private:
  Value value_ = Kbm;
};

// "kbm", "nspro", "xbox360": the text wherever a mode is shown, logged or given in JSON.
std::string_view device_mode_name(DeviceMode m);
// On the INFO channel and in bonds.json a mode is its value plus one.
inline std::uint8_t device_mode_wire(DeviceMode m) { return static_cast<std::uint8_t>(m) + 1; }
std::optional<DeviceMode> device_mode_from_wire(std::uint8_t b);
// The same as DeviceMode::parse.
std::expected<DeviceMode, std::string> parse_device_mode(std::string_view text);

}  // namespace zv::ble
