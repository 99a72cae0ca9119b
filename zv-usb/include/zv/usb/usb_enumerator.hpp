#pragma once
// The Ondrel adapters among the attached USB devices, each described by a plain record that
// keeps no link to the platform.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/platform/usb.hpp>
#include <zv/protocol/jc2_backend_error.hpp>

namespace zv::usb::usb_enumerator {

using protocol::jc2::BackendError;

struct UsbInterfaceSummary {
  std::uint8_t number = 0;
  std::uint8_t class_code = 0;
  std::uint8_t subclass = 0;
  std::uint8_t protocol = 0;
  bool operator==(const UsbInterfaceSummary&) const = default;
};

struct OndrelUsbDevice {
  std::string bus_id;
  std::vector<UsbInterfaceSummary> interfaces;
  std::optional<std::string> serial_number;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint16_t device_release = 0;  // bcdDevice

  // The adapter's id in every `ondrel` command: its serial number, else its bus id.
  std::string id_text() const;
  // bcdDevice as "<major>.<minor>.<sub>": 0x0A1F gives "10.1.f".
  std::string release_text() const;
  bool operator==(const OndrelUsbDevice&) const = default;
};

// The one identity rule: product string exactly "Ondrel", or one of the USB id pairs
// 045E:028E (Xbox 360 mode), 0F0D:0092 (Switch Pro mode), 1915:EEEE, 1915:EEEF.
bool is_ondrel_device(const platform::usb::DeviceEntry& entry);
bool is_ondrel_ids(std::uint16_t vendor_id, std::uint16_t product_id);

// The record of one platform entry.
OndrelUsbDevice describe(const platform::usb::DeviceEntry& entry);

// The attached adapters in the host's order. Error: backend-specific
// "USB enumeration failed: <host text>".
asio::awaitable<std::expected<std::vector<OndrelUsbDevice>, BackendError>> list_ondrel_devices(
    platform::usb::Backend& host);

// The platform entry of the adapter with this id (serial number or bus id), else of the first
// adapter; or the message: "USB enumeration failed: <host text>", "Ondrel with id '<id>' not
// found. Run 'zentravoke ondrel list'." or "No Ondrel device found. Make sure it's connected via
// USB.".
asio::awaitable<std::expected<platform::usb::DeviceEntry, std::string>> find_usb_device(
    platform::usb::Backend& host, const std::optional<std::string>& id);

// "Audio", "CDC", "HID", "Mass Storage", "CDC-Data", "Smart Card", "Wireless", "Vendor", "Other".
std::string_view interface_class_name(std::uint8_t class_code);

}  // namespace zv::usb::usb_enumerator
