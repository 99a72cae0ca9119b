#pragma once
// Serial ports: the ports the system has (from sysfs, with the USB vendor id, product id and
// serial number of a USB port) and reading one with termios.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zv::platform::serial {

struct UsbPortInfo {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::optional<std::string> serial_number;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  bool operator==(const UsbPortInfo&) const = default;
};

struct SerialPortInfo {
  enum class Type : std::uint8_t { Usb, Pci, Unknown };
  std::string port_name;  // the device node, "/dev/ttyACM0"
  Type type = Type::Unknown;
  std::optional<UsbPortInfo> usb;  // for Type::Usb
  bool operator==(const SerialPortInfo&) const = default;
};

// The ports under <sysfs>/class/tty that belong to a device, sorted by name, their nodes in
// `dev`; a USB port's ids come from the USB device above its interface. The error is the
// system's text.
std::expected<std::vector<SerialPortInfo>, std::string> list_ports(const std::filesystem::path& sysfs = "/sys",
                                                                   const std::filesystem::path& dev = "/dev");

struct SerialError {
  bool timed_out = false;
  // The port was hung up or failed (the device was unplugged): it will never give data again.
  bool disconnected = false;
  std::string text;
  const std::string& message() const { return text; }
};

// An open port: raw, 8 data bits, no parity, 1 stop bit, no flow control.
class SerialPort {
 public:
  // Error text: the system's.
  static std::expected<SerialPort, std::string> open(const std::string& path, std::uint32_t baud,
                                                     std::chrono::milliseconds read_timeout);
  SerialPort(SerialPort&& o) noexcept;
  SerialPort& operator=(SerialPort&& o) noexcept;
  ~SerialPort();

  std::expected<void, std::string> set_dtr(bool on);
  std::expected<void, std::string> set_rts(bool on);
  // Up to buf.size() bytes, at least one; timed_out when nothing came within the read time-out.
  // A port that was hung up or whose device is gone fails with `disconnected` ("device
  // disconnected"), once the data it still held has been read; other failures carry the
  // system's text.
  std::expected<std::size_t, SerialError> read(std::span<std::uint8_t> buf);

 private:
  SerialPort(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}
  int fd_ = -1;
  std::chrono::milliseconds timeout_;
};

}  // namespace zv::platform::serial
