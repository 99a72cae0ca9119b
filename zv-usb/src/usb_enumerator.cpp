#include <zv/usb/usb_enumerator.hpp>

#include <fmt/format.h>

namespace zv::usb::usb_enumerator {

std::string OndrelUsbDevice::id_text() const { return serial_number ? *serial_number : bus_id; }

std::string OndrelUsbDevice::release_text() const {
  return fmt::format("{}.{:x}.{:x}", device_release >> 8, (device_release >> 4) & 0x0F, device_release & 0x0F);
}

bool is_ondrel_ids(std::uint16_t vendor_id, std::uint16_t product_id) {
  switch (vendor_id) {
    case 0x045E: return product_id == 0x028E;
    case 0x0F0D: return product_id == 0x0092;
    case 0x1915: return (product_id & 0xFFFE) == 0xEEEE;
    default: return false;
  }
}

bool is_ondrel_device(const platform::usb::DeviceEntry& entry) {
  if (entry.product && *entry.product == "Ondrel") return true;
  return is_ondrel_ids(entry.vendor_id, entry.product_id);
}

OndrelUsbDevice describe(const platform::usb::DeviceEntry& e) {
  OndrelUsbDevice d;
  d.bus_id = e.bus_id;
  for (const auto& i : e.interfaces) d.interfaces.push_back({i.number, i.class_code, i.subclass, i.protocol});
  d.serial_number = e.serial_number;
  d.manufacturer = e.manufacturer;
  d.product = e.product;
  d.vendor_id = e.vendor_id;
  d.product_id = e.product_id;
  d.device_release = e.device_release;
  return d;
}

asio::awaitable<std::expected<std::vector<OndrelUsbDevice>, BackendError>> list_ondrel_devices(
    platform::usb::Backend& host) {
  auto all = co_await host.devices();
  if (!all)
    co_return std::unexpected(BackendError{.kind = BackendError::Kind::Backend,
                                           .text = "USB enumeration failed: " + all.error().text});
  std::vector<OndrelUsbDevice> out;
  for (const auto& e : *all)
    if (is_ondrel_device(e)) out.push_back(describe(e));
  co_return out;
}

asio::awaitable<std::expected<platform::usb::DeviceEntry, std::string>> find_usb_device(
    platform::usb::Backend& host, const std::optional<std::string>& id) {
  auto all = co_await host.devices();
  if (!all) co_return std::unexpected("USB enumeration failed: " + all.error().text);
  for (const auto& e : *all) {
    const bool match = id ? (e.serial_number == *id || e.bus_id == *id) : is_ondrel_device(e);
    if (match) co_return e;
  }
  if (id) co_return std::unexpected("Ondrel with id '" + *id + "' not found. Run 'zentravoke ondrel list'.");
  co_return std::unexpected(std::string("No Ondrel device found. Make sure it's connected via USB."));
}

std::string_view interface_class_name(std::uint8_t class_code) {
  switch (class_code) {
    case 0x01: return "Audio";
    case 0x02: return "CDC";
    case 0x03: return "HID";
    case 0x08: return "Mass Storage";
    case 0x0A: return "CDC-Data";
    case 0x0B: return "Smart Card";
    case 0xE0: return "Wireless";
    case 0xFF: return "Vendor";
    default: return "Other";
  }
}

}  // namespace zv::usb::usb_enumerator
