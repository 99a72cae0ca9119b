#pragma once
// First-generation Joy-Con over the system's HID stack: the paired controllers, one opened
// controller with its input packets and sub-command output reports, and the parsers of the
// full report 0x30 and the simple report 0x3F.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zv/platform/hid.hpp>

namespace zv::core::json {
class Writer;
}

namespace zv::device_joycon::gen1 {

inline constexpr std::uint16_t vendor_id = 0x057E;
inline constexpr std::uint16_t product_left = 0x2006;
inline constexpr std::uint16_t product_right = 0x2007;

struct Gen1Error {
  enum class Kind : std::uint8_t {
    ClassicBluetoothUnsupported,  // text: the platform's name
    NoPairedDevices,
    NoConnectedDevice,
    DeviceNotFound,      // text: the selector
    PairedNotConnected,  // text: the name
    L2capOpen,           // code: the PSM; text: the message
    SubcommandSend,      // code: the sub-command; text: the message
    Timeout,             // ms
    Backend,             // text
  };
  Kind kind = Kind::Backend;
  std::string text;
  std::uint16_t code = 0;
  std::uint64_t ms = 0;

  std::string message() const;
  bool operator==(const Gen1Error&) const = default;
};

struct Gen1DeviceInfo {
  std::string name;
  std::string address;
  bool connected = true;
  void serialize(zv::core::json::Writer& w) const;  // name, address, connected
  bool operator==(const Gen1DeviceInfo&) const = default;
};

// The devices of both products, sorted by name then address, equal addresses once; a backend
// that fails gives an empty list.
std::vector<Gen1DeviceInfo> list_devices(std::shared_ptr<platform::hid::HidBackend> backend);

struct Gen1Device {
  std::unique_ptr<platform::hid::HidDevice> hid;
  bool full_mode = false;
  bool mode_switched = false;
  std::uint8_t counter = 0;
};

// Opens the controller whose address the selector names (compared without case or
// separators), or the first listed one without a selector. A selector that names no listed
// controller is refused: opening another controller than the one asked for would read the
// wrong device.
std::expected<Gen1Device, Gen1Error> open_device(std::optional<std::string> selector, bool full_mode,
                                                 std::shared_ptr<platform::hid::HidBackend> backend);
// The next input packet: 0xA1, the report id, the report's data.
std::expected<std::vector<std::uint8_t>, Gen1Error> read_input_report(Gen1Device& device,
                                                                       std::chrono::milliseconds timeout);
// 0xA2 0x01, counter & 0x0F, neutral rumble, the sub-command, its arguments; the counter
// advances by one.
std::expected<void, Gen1Error> send_subcommand(Gen1Device& device, std::uint8_t subcommand,
                                               std::span<const std::uint8_t> args);
std::vector<std::uint8_t> subcommand_bytes(std::uint8_t counter, std::uint8_t subcommand,
                                           std::span<const std::uint8_t> args);
// Output report 0x01 of exactly 48 data bytes: a leading 0xA2 0x01 is dropped, the rest cut or
// padded with zeros.
std::expected<void, Gen1Error> write_output_report(Gen1Device& device, std::uint8_t subcommand,
                                                   std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, 48> output_report_data(std::span<const std::uint8_t> bytes);
// Releases the device's input.
void unsubscribe_input(Gen1Device& device);

struct StickPosition {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  bool operator==(const StickPosition&) const = default;
};
struct ImuSample {
  std::int16_t accel_x = 0, accel_y = 0, accel_z = 0, gyro_x = 0, gyro_y = 0, gyro_z = 0;
  bool operator==(const ImuSample&) const = default;
};
struct Gen1ButtonState {
  bool a = false, b = false, x = false, y = false, l = false, r = false, zl = false, zr = false;
  bool plus = false, minus = false, home = false, capture = false, left_stick_btn = false, right_stick_btn = false;
  bool dpad_up = false, dpad_down = false, dpad_left = false, dpad_right = false;
  std::array<std::uint8_t, 3> raw{};
  bool operator==(const Gen1ButtonState&) const = default;
};
struct Gen1InputReport {
  std::uint8_t report_id = 0;
  Gen1ButtonState buttons;
  StickPosition left_stick;
  StickPosition right_stick;
  std::optional<std::array<ImuSample, 3>> imu;
  void serialize(zv::core::json::Writer& w) const;
  bool operator==(const Gen1InputReport&) const = default;
};

// Report 0x30, at least 49 packet bytes.
std::optional<Gen1InputReport> parse_standard_report(std::span<const std::uint8_t> packet);
// Report 0x3F, at least 13 packet bytes.
std::optional<Gen1InputReport> parse_simple_report(std::span<const std::uint8_t> packet);

// "[#   1] 0x3F  btn=A+B         L=(2048,   8)  R=(   0,   0)" and, with IMU data, the first
// sample's accelerometer and gyroscope.
std::string report_line(const Gen1InputReport& report, std::uint32_t counter);
// "A+B+↑", or "-" with nothing pressed.
std::string button_text(const Gen1ButtonState& b);

}  // namespace zv::device_joycon::gen1
