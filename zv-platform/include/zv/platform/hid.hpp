#pragma once
// What the Joy-Con tools need of the system's HID stack: the devices of one vendor and product
// id, and one opened device with its input reports and output reports. On Linux this is the
// hidraw interface; tests hand in an in-process fake.
//
// Calls block the calling thread (a read for at most its timeout); callers run them off the
// event loop.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zv::platform::hid {

// A failure of the HID stack, with the stack's own description.
struct HidError {
  std::string text;
  const std::string& message() const { return text; }
  bool operator==(const HidError&) const = default;
};
template <class T>
using HidResult = std::expected<T, HidError>;

struct HidDeviceInfo {
  std::string path;     // what open() takes
  std::string name;     // the name the system reports; may be empty
  std::string address;  // the device's unique id (a Bluetooth address), else its path
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  bool operator==(const HidDeviceInfo&) const = default;
};

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // The next input report, its report id first; nothing when `timeout` passed first. An error
  // when the device is gone.
  virtual HidResult<std::optional<std::vector<std::uint8_t>>> read_report(std::chrono::milliseconds timeout) = 0;
  // One output report: the id, then `data`.
  virtual HidResult<void> write_output_report(std::uint8_t report_id, std::span<const std::uint8_t> data) = 0;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // The devices with these ids, in the system's order. Devices that cannot be read are left out.
  virtual HidResult<std::vector<HidDeviceInfo>> enumerate(std::uint16_t vendor, std::uint16_t product) = 0;
  virtual HidResult<std::unique_ptr<HidDevice>> open(const HidDeviceInfo& device) = 0;
};

// hidraw: devices from `<sysfs_root>/hidrawN/device/uevent`, opened as `<dev_root>/hidrawN`.
std::shared_ptr<HidBackend> make_hidraw_backend(std::string sysfs_root = "/sys/class/hidraw",
                                                std::string dev_root = "/dev");

}  // namespace zv::platform::hid
