#pragma once
// The exact bytes of one HID report for each device type the adapter emulates. No report-id
// byte precedes the bytes; the host notifies a report as the whole value of that type's
// report characteristic. Pure functions over name tables fixed at build time, safe to call
// from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <zv/ble/error.hpp>

namespace zv::ble::hid_reports {

using KbmReport = std::array<std::uint8_t, 12>;
using NsProReport = std::array<std::uint8_t, 8>;
using XboxReport = std::array<std::uint8_t, 9>;

// One key of a keyboard report: a name from the key tables, or a code as text typing
// produces it (a usage below 101, or 100 plus the usage for a key pressed with shift).
struct KeyInput {
  struct Name {
    std::string name;
    bool operator==(const Name&) const = default;
  };
  struct Code {
    std::uint16_t code = 0;
    bool operator==(const Code&) const = default;
  };
  std::variant<Name, Code> value;

  KeyInput(Name n) : value(std::move(n)) {}
  KeyInput(Code c) : value(c) {}
  bool operator==(const KeyInput&) const = default;
};

struct KbmReportInput {
  std::vector<std::string> modifiers;  // matched in lower case
  std::vector<KeyInput> keys;          // at most six are used
  std::int32_t mouse_dx = 0;           // clamped to -127..127
  std::int32_t mouse_dy = 0;
  std::int32_t mouse_scroll = 0;
  std::uint8_t mouse_button = 0;  // left 0x01, right 0x02, middle 0x04
};

struct XboxReportInput {
  std::vector<std::string> buttons;  // exact names: "A", "LB", "Start", "DPadUp", ...
  std::int32_t lt = 0;               // clamped to 0..255
  std::int32_t rt = 0;
  std::int32_t lx = 0;  // -32768..32767 around 0; sent as value / 256
  std::int32_t ly = 0;
  std::int32_t rx = 0;
  std::int32_t ry = 0;
};

struct NsProReportInput {
  std::vector<std::string> buttons;  // exact names: "Y", "ZL", "Minus", "Capture", ...
  std::int32_t lx = 128;             // 0..255 around 128, clamped
  std::int32_t ly = 128;
  std::int32_t rx = 128;
  std::int32_t ry = 128;
  std::uint8_t hat = 8;  // 0 up, clockwise to 7 up-left, 8 neutral; copied unchanged
};

// Every failure is BleError::InvalidFrame with "unknown modifier: ", "unknown key: ",
// "unknown Xbox button: " or "unknown NSPro button: " followed by the name as given; the
// first unknown name in list order is reported. Out-of-range numbers are clamped, never
// refused.
BleResult<KbmReport> build_key_report(const KbmReportInput& input);
// A press report and the all-zero release report for each character that has a key on a
// US layout; other characters (carriage return, non-ASCII, ...) are skipped. Never fails.
std::vector<KbmReport> text_to_key_reports(std::string_view text);
BleResult<XboxReport> encode_xbox_report(const XboxReportInput& input);
// Nine zero bytes.
XboxReport default_xbox_report();
BleResult<NsProReport> encode_nspro_report(const NsProReportInput& input);
// 00 00 08 80 80 80 80 00: no buttons, hat neutral, both sticks centred.
NsProReport default_nspro_report();

struct CharKey {
  std::uint8_t usage = 0;
  bool shift = false;
  bool operator==(const CharKey&) const = default;
};
// The key that types `c` on a US layout, or nothing.
std::optional<CharKey> char_to_key(char c);
// A code entry unchanged; a name looked up exactly among the shifted names, then in lower
// case among the base and the shifted names.
BleResult<std::uint16_t> resolve_key(const KeyInput& key);

}  // namespace zv::ble::hid_reports
