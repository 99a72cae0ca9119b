#pragma once
// What the adapter's USB commands need of the USB host: list the attached devices with their
// descriptors, open one, claim an interface, read the active configuration, and move bulk
// transfers in and out.
//
// Backends: the system's (libusb-1.0, loaded on the first USB operation, so that a command that
// never touches USB never loads it), one installed by a test (the test kit's in-process fake),
// or `virtual`, chosen by ZENTRAVOKE_USB_BACKEND=virtual:<socket path>, which carries the same
// operations over a Unix socket to a process that plays the devices (usb_virtual.hpp).
//
// Every asynchronous operation returns its outcome as a value. A bulk IN transfer waits until
// the device sends something, the transfers are cancelled, or the device is gone; nothing here
// bounds that wait, the callers race their own timers.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/core/bytes.hpp>

namespace zv::platform::usb {

// A failure of the USB host, with its own description, and what it means where a caller words
// the cases apart: the device refused this user (access), another program or a kernel driver
// holds what was asked for (busy), what was named does not exist (not_found), the device has
// gone (no_device), anything else (other).
struct UsbError {
  enum class Kind : std::uint8_t { other, access, busy, not_found, no_device };
  std::string text;
  Kind kind = Kind::other;
  const std::string& message() const { return text; }
  bool operator==(const UsbError&) const = default;
};
template <class T>
using UsbResult = std::expected<T, UsbError>;

// How a transfer failed.
struct TransferError {
  enum class Kind : std::uint8_t { Cancelled, Stall, Disconnected, Fault, InvalidArgument, Other };
  Kind kind = Kind::Other;
  int code = 0;  // the host's own code, for Other
  // "transfer was cancelled", "endpoint stalled", "device disconnected", "hardware fault or
  // protocol violation", "invalid or unsupported argument", "unknown (<code>)".
  std::string message() const;
  bool operator==(const TransferError&) const = default;
};
template <class T>
using TransferResult = std::expected<T, TransferError>;

struct InterfaceEntry {
  std::uint8_t number = 0;
  std::uint8_t class_code = 0;
  std::uint8_t subclass = 0;
  std::uint8_t protocol = 0;
  bool operator==(const InterfaceEntry&) const = default;
};

// One attached device as the host lists it. The bus id names the device on the host (for
// libusb "<bus>-<port>.<port>..."), unique among the attached devices.
struct DeviceEntry {
  std::string bus_id;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint16_t device_release = 0;  // bcdDevice
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  std::optional<std::string> serial_number;
  std::vector<InterfaceEntry> interfaces;  // every interface of the active configuration
  bool operator==(const DeviceEntry&) const = default;
};

enum class TransferType : std::uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

struct EndpointDescriptor {
  std::uint8_t address = 0;  // bit 7 set: IN
  TransferType type = TransferType::Bulk;
  bool is_in() const { return (address & 0x80) != 0; }
  bool operator==(const EndpointDescriptor&) const = default;
};

// One alternate setting of an interface of the active configuration.
struct AltSetting {
  std::uint8_t interface_number = 0;
  std::uint8_t alternate = 0;
  std::vector<EndpointDescriptor> endpoints;
  bool operator==(const AltSetting&) const = default;
};

// An opened device. Released when the last owner lets go.
class Device {
 public:
  virtual ~Device() = default;
  virtual asio::awaitable<UsbResult<void>> claim_interface(std::uint8_t number) = 0;
  // Alternate settings in descriptor order; fails when the device is not configured.
  virtual asio::awaitable<UsbResult<std::vector<AltSetting>>> active_configuration() = 0;
  // One transfer of all of `data`: a backend whose host moves less than asked in one go writes
  // the rest, or fails.
  virtual asio::awaitable<TransferResult<void>> bulk_out(std::uint8_t endpoint, core::Bytes data) = 0;
  // One transfer of at most `length` bytes: what the device sent, possibly nothing.
  virtual asio::awaitable<TransferResult<core::Bytes>> bulk_in(std::uint8_t endpoint, std::size_t length) = 0;
  // Pending and later IN transfers complete as cancelled; OUT transfers still go.
  virtual void cancel_in() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual asio::awaitable<UsbResult<std::vector<DeviceEntry>>> devices() = 0;
  // Opens the device that `entry` (from devices()) names.
  virtual asio::awaitable<UsbResult<std::shared_ptr<Device>>> open(const DeviceEntry& entry) = 0;
};

// The backend this process uses: the one ZENTRAVOKE_USB_BACKEND names, else the system's. A
// choice that cannot be used gives a backend whose every operation fails with the reason.
std::shared_ptr<Backend> default_usb_backend();

// The system's backend on libusb-1.0. The library is loaded on its first operation; when it
// cannot be loaded, every operation fails with the reason.
std::shared_ptr<Backend> make_libusb_backend();
// The backend of ZENTRAVOKE_USB_BACKEND=virtual:<socket path>.
std::shared_ptr<Backend> make_virtual_usb_backend(std::string socket_path);

}  // namespace zv::platform::usb
