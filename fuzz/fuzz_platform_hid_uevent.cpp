// A HID device's uevent text from arbitrary bytes, as hidraw enumeration reads it from sysfs
// (the name and unique id come from the device): the ids are read only from an id line whose
// fields are sysfs's hex numbers, and a node is listed under exactly the ids its text gives,
// with its name and its unique id (else its path) as address.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <zv/core/fatal.hpp>
#include <zv/platform/hid.hpp>
#include <zv/platform/hid_uevent.hpp>

#include "support/scratch.hpp"

namespace hid = zv::platform::hid;

namespace {

void check(bool ok, const char* what) {
  if (!ok) zv::core::fatal(std::string("hid uevent fuzz: ") + what);
}

bool hex_digits(std::string_view s) {
  return !s.empty() && s.size() <= 8 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Whether some HID_ID line of the text reads as these ids.
bool has_id_line(std::string_view text, std::uint16_t vendor, std::uint16_t product) {
  for (std::size_t at = 0; at <= text.size();) {
    const auto end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with("HID_ID=")) continue;
    line.remove_prefix(7);
    const auto a = line.find(':');
    const auto b = a == std::string_view::npos ? a : line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    const auto v = line.substr(a + 1, b - a - 1), p = line.substr(b + 1);
    if (hex_digits(line.substr(0, a)) && hex_digits(v) && hex_digits(p) &&
        std::stoul(std::string(v), nullptr, 16) == vendor && std::stoul(std::string(p), nullptr, 16) == product)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto u = hid::parse_uevent(text);
  if (u.has_id) check(has_id_line(text, u.vendor, u.product), "ids that no id line gives");
  check(u.name.find('\n') == std::string::npos && u.uniq.find('\n') == std::string::npos, "a text of two lines");

  const auto root = zv::fuzz::scratch() / "hid";
  zv::fuzz::write_file(root / "sys" / "hidraw0" / "device" / "uevent", std::span(data, size));
  auto listed = hid::make_hidraw_backend((root / "sys").string(), (root / "dev").string())->enumerate(u.vendor, u.product);
  check(listed.has_value(), "enumeration failed");
  check(listed->size() == (u.has_id ? 1u : 0u), "a node listed under ids its text does not give");
  for (const auto& d : *listed) {
    check(d.name == u.name && d.vendor == u.vendor && d.product == u.product, "a node listed with other fields");
    check(d.address == (u.uniq.empty() ? d.path : u.uniq), "a node listed under another address");
  }
  return 0;
}
