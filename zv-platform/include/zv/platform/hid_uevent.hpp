#pragma once
// What hidraw enumeration reads of a HID device's uevent text (sysfs writes it; a device's
// firmware chooses its name and unique id): the ids and the two texts.

#include <cstdint>
#include <string>
#include <string_view>

namespace zv::platform::hid {

struct Uevent {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::string name;  // HID_NAME, as it stands
  std::string uniq;  // HID_UNIQ, as it stands
  bool has_id = false;
  bool operator==(const Uevent&) const = default;
};

// The lines HID_ID=BBBB:VVVVVVVV:PPPPPPPP, HID_NAME=… and HID_UNIQ=… of `text`; the last of
// each that reads counts. An id line reads only when its three fields are hex numbers of at
// most eight digits and the vendor and product fit 16 bits: a device without one has no id
// (a longer or signed number must not pass for another vendor's id).
Uevent parse_uevent(std::string_view text);

}  // namespace zv::platform::hid
