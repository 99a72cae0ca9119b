// Gen 1 controllers through the platform's HID stack.
#include <zv/device_joycon/gen1.hpp>

#include <algorithm>

#include <fmt/format.h>

namespace zv::device_joycon::gen1 {

namespace ph = zv::platform::hid;

std::string Gen1Error::message() const {
  switch (kind) {
    case Kind::ClassicBluetoothUnsupported:
      return fmt::format("Joy-Con Gen1 Classic Bluetooth is not supported on {} in this version", text);
    case Kind::NoPairedDevices: return "No paired Joy-Con Gen1 devices found";
    case Kind::NoConnectedDevice: return "No connected Joy-Con Gen1 device found";
    case Kind::DeviceNotFound: return fmt::format("Joy-Con Gen1 device not found: {}", text);
    case Kind::PairedNotConnected: return fmt::format("Joy-Con Gen1 device is paired but not connected: {}", text);
    case Kind::L2capOpen: return fmt::format("Failed to open Joy-Con Gen1 L2CAP PSM 0x{:02X}: {}", code, text);
    case Kind::SubcommandSend: return fmt::format("Failed to send Joy-Con Gen1 subcommand 0x{:02X}: {}", code, text);
    case Kind::Timeout: return fmt::format("Timed out waiting for Joy-Con Gen1 input report after {} ms", ms);
    case Kind::Backend: return fmt::format("Joy-Con Gen1 backend error: {}", text);
  }
  return text;
}

namespace {

std::string_view fallback_name(std::uint16_t product) {
  if (product == product_left) return "Joy-Con (L)";
  if (product == product_right) return "Joy-Con (R)";
  return "Joy-Con";
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

std::string normalise(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

struct Listed {
  Gen1DeviceInfo info;
  ph::HidDeviceInfo hid;
};

std::vector<Listed> enumerate(ph::HidBackend& backend) {
  std::vector<Listed> out;
  for (std::uint16_t product : {product_left, product_right}) {
    auto found = backend.enumerate(vendor_id, product);
    if (!found) continue;
    for (auto& d : *found) {
      std::string name = blank(d.name) ? std::string(fallback_name(product)) : d.name;
      out.push_back({{std::move(name), d.address, true}, std::move(d)});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) {
    if (a.info.name != b.info.name) return a.info.name < b.info.name;
    return a.info.address < b.info.address;
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const Listed& a, const Listed& b) { return a.info.address == b.info.address; }),
            out.end());
  return out;
}

}  // namespace

std::vector<Gen1DeviceInfo> list_devices(std::shared_ptr<ph::HidBackend> backend) {
  std::vector<Gen1DeviceInfo> out;
  if (!backend) return out;
  for (auto& l : enumerate(*backend)) out.push_back(std::move(l.info));
  return out;
}

std::expected<Gen1Device, Gen1Error> open_device(std::optional<std::string> selector, bool full_mode,
                                                 std::shared_ptr<ph::HidBackend> backend) {
  if (!backend) return std::unexpected(Gen1Error{Gen1Error::Kind::Backend, "no HID stack"});
  auto list = enumerate(*backend);
  const Listed* chosen = nullptr;
  if (selector) {
    const auto want = normalise(*selector);
    for (const auto& l : list)
      if (!want.empty() && normalise(l.info.address) == want) {
        chosen = &l;
        break;
      }
    if (!chosen) return std::unexpected(Gen1Error{Gen1Error::Kind::DeviceNotFound, *selector});
  } else {
    if (list.empty()) return std::unexpected(Gen1Error{Gen1Error::Kind::NoConnectedDevice});
    chosen = &list.front();
  }
  auto hid = backend->open(chosen->hid);
  if (!hid)
    return std::unexpected(
        Gen1Error{Gen1Error::Kind::Backend, fmt::format("Failed to open {}: {}", chosen->info.name, hid.error().text)});
  return Gen1Device{std::move(*hid), full_mode, false, 0};
}

std::expected<std::vector<std::uint8_t>, Gen1Error> read_input_report(Gen1Device& device,
                                                                       std::chrono::milliseconds timeout) {
  if (!device.hid) return std::unexpected(Gen1Error{Gen1Error::Kind::Backend, "HID input stream closed"});
  auto r = device.hid->read_report(timeout);
  if (!r) return std::unexpected(Gen1Error{Gen1Error::Kind::Backend, "HID input stream closed: " + r.error().text});
  if (!*r)
    return std::unexpected(Gen1Error{Gen1Error::Kind::Timeout, {}, 0, static_cast<std::uint64_t>(timeout.count())});
  std::vector<std::uint8_t> packet;
  packet.reserve((*r)->size() + 1);
  packet.push_back(0xA1);
  packet.insert(packet.end(), (*r)->begin(), (*r)->end());
  return packet;
}

std::vector<std::uint8_t> subcommand_bytes(std::uint8_t counter, std::uint8_t subcommand,
                                           std::span<const std::uint8_t> args) {
  std::vector<std::uint8_t> out{0xA2, 0x01, static_cast<std::uint8_t>(counter & 0x0F), 0x00, 0x01, 0x40, 0x40,
                                0x00, 0x01, 0x40, 0x40, subcommand};
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

std::expected<void, Gen1Error> send_subcommand(Gen1Device& device, std::uint8_t subcommand,
                                               std::span<const std::uint8_t> args) {
  const std::uint8_t taken = device.counter;
  device.counter = static_cast<std::uint8_t>(taken + 1);
  const auto bytes = subcommand_bytes(taken, subcommand, args);
  return write_output_report(device, subcommand, bytes);
}

std::array<std::uint8_t, 48> output_report_data(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xA2 && bytes[1] == 0x01) bytes = bytes.subspan(2);
  std::array<std::uint8_t, 48> data{};
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), data.size()), data.begin());
  return data;
}

std::expected<void, Gen1Error> write_output_report(Gen1Device& device, std::uint8_t subcommand,
                                                   std::span<const std::uint8_t> bytes) {
  if (!device.hid) return std::unexpected(Gen1Error{Gen1Error::Kind::SubcommandSend, "device closed", subcommand});
  const auto data = output_report_data(bytes);
  auto r = device.hid->write_output_report(0x01, data);
  if (!r) return std::unexpected(Gen1Error{Gen1Error::Kind::SubcommandSend, "HID write failed: " + r.error().text, subcommand});
  return {};
}

void unsubscribe_input(Gen1Device& device) { device.hid.reset(); }

}  // namespace zv::device_joycon::gen1
