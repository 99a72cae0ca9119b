#include <zv/ble/hid_reports.hpp>

#include <algorithm>
#include <unordered_map>

#include <zv/core/text.hpp>

namespace zv::ble::hid_reports {

namespace {

// A shifted key is stored as this offset plus the usage of its base key, so that one
// 16-bit code can carry both.
constexpr std::uint16_t shifted_offset = 100;
// Codes from 248 up cannot be a usage with or without the offset: refused as unknown.
constexpr std::uint16_t max_shifted_code = 247;
constexpr std::uint8_t shift_bit = 0x02;
constexpr std::size_t max_keys = 6;

// The one-character key names point into these. The digit row runs 1..9 then 0, as its
// usages do.
constexpr std::string_view lower_letters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view upper_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view digit_row = "1234567890";

template <class V>
using NameTable = std::unordered_map<std::string_view, V>;

const NameTable<std::uint8_t>& modifier_table() {
  static const NameTable<std::uint8_t> table = {
      {"ctrl", 0x01},      {"shift", 0x02},      {"alt", 0x04},      {"gui", 0x08},
      {"rightctrl", 0x10}, {"rightshift", 0x20}, {"rightalt", 0x40}, {"rightgui", 0x80},
  };
  return table;
}

const NameTable<std::uint8_t>& base_key_table() {
  static const NameTable<std::uint8_t> table = [] {
    static constexpr std::string_view fkeys[] = {"f1", "f2", "f3", "f4",  "f5",  "f6",
                                                 "f7", "f8", "f9", "f10", "f11", "f12"};
    NameTable<std::uint8_t> t;
    for (std::size_t i = 0; i < lower_letters.size(); ++i)
      t.emplace(lower_letters.substr(i, 1), static_cast<std::uint8_t>(0x04 + i));
    for (std::size_t i = 0; i < digit_row.size(); ++i)
      t.emplace(digit_row.substr(i, 1), static_cast<std::uint8_t>(0x1E + i));
    for (std::size_t i = 0; i < std::size(fkeys); ++i) t.emplace(fkeys[i], static_cast<std::uint8_t>(0x3A + i));
    static constexpr std::pair<std::string_view, std::uint8_t> named[] = {
        {"enter", 0x28},      {"esc", 0x29},         {"backspace", 0x2A},   {"tab", 0x2B},
        {"space", 0x2C},      {"minus", 0x2D},       {"equal", 0x2E},       {"leftbrace", 0x2F},
        {"rightbrace", 0x30}, {"backslash", 0x31},   {"semicolon", 0x33},   {"apostrophe", 0x34},
        {"grave", 0x35},      {"comma", 0x36},       {"dot", 0x37},         {"slash", 0x38},
        {"capslock", 0x39},   {"printscreen", 0x46}, {"scrolllock", 0x47},  {"pause", 0x48},
        {"insert", 0x49},     {"home", 0x4A},        {"pageup", 0x4B},      {"delete", 0x4C},
        {"end", 0x4D},        {"pagedown", 0x4E},    {"right", 0x4F},       {"left", 0x50},
        {"down", 0x51},       {"up", 0x52},
    };
    for (const auto& [name, code] : named) t.emplace(name, code);
    return t;
  }();
  return table;
}

const NameTable<std::uint16_t>& shifted_key_table() {
  static const NameTable<std::uint16_t> table = [] {
    static constexpr std::pair<std::string_view, std::string_view> symbols[] = {
        {"exclamation", "1"},      {"at", "2"},
        {"hash_us", "3"},          {"dollar", "4"},
        {"percent", "5"},          {"caret", "6"},
        {"ampersand", "7"},        {"asterisk", "8"},
        {"leftparen", "9"},        {"rightparen", "0"},
        {"underscore", "minus"},   {"plus", "equal"},
        {"leftcurly", "leftbrace"}, {"rightcurly", "rightbrace"},
        {"pipe", "backslash"},     {"colon", "semicolon"},
        {"doublequote", "apostrophe"}, {"tilde", "grave"},
        {"lessthan", "comma"},     {"greaterthan", "dot"},
        {"question", "slash"},
    };
    const auto& base = base_key_table();
    NameTable<std::uint16_t> t;
    for (std::size_t i = 0; i < upper_letters.size(); ++i)
      t.emplace(upper_letters.substr(i, 1), static_cast<std::uint16_t>(shifted_offset + 0x04 + i));
    for (const auto& [name, base_name] : symbols)
      t.emplace(name, static_cast<std::uint16_t>(shifted_offset + base.at(base_name)));
    return t;
  }();
  return table;
}

// Xbox 360 buttons: report byte 0 or 1 and the bit, or a d-pad direction bit.
struct XboxButton {
  std::uint8_t byte = 0;
  std::uint8_t bit = 0;
  std::uint8_t dpad = 0;  // up 1, down 2, left 4, right 8
};

const NameTable<XboxButton>& xbox_button_table() {
  static const NameTable<XboxButton> table = {
      {"A", {0, 0x01, 0}},      {"B", {0, 0x02, 0}},         {"X", {0, 0x04, 0}},        {"Y", {0, 0x08, 0}},
      {"LB", {0, 0x10, 0}},     {"RB", {0, 0x20, 0}},        {"Back", {0, 0x40, 0}},     {"Start", {0, 0x80, 0}},
      {"LS", {1, 0x01, 0}},     {"RS", {1, 0x02, 0}},        {"Guide", {1, 0x04, 0}},    {"DPadUp", {0, 0, 1}},
      {"DPadDown", {0, 0, 2}},  {"DPadLeft", {0, 0, 4}},     {"DPadRight", {0, 0, 8}},
  };
  return table;
}

// NS Pro buttons: the bit number of the 14-bit button field.
const NameTable<std::uint8_t>& nspro_button_table() {
  static const NameTable<std::uint8_t> table = {
      {"Y", 0},     {"B", 1},    {"A", 2},   {"X", 3},   {"L", 4},     {"R", 5},        {"ZL", 6},
      {"ZR", 7},    {"Minus", 8}, {"Plus", 9}, {"LS", 10}, {"RS", 11},   {"Home", 12},    {"Capture", 13},
  };
  return table;
}

// Xbox 360 hat by the sum of the d-pad bits (up 1, down 2, left 4, right 8). Opposite
// directions cancel to neutral, and so does every sum above 10.
constexpr std::uint8_t xbox_hat[16] = {0, 1, 5, 0, 7, 8, 6, 0, 3, 2, 4, 0, 0, 0, 0, 0};

std::uint8_t twos_complement(std::int32_t v) { return static_cast<std::uint8_t>(static_cast<std::int8_t>(v)); }

std::uint8_t signed_axis(std::int32_t v) { return twos_complement(std::clamp<std::int32_t>(v, -127, 127)); }

std::uint8_t unsigned_axis(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp<std::int32_t>(v, 0, 255)); }

// A 16-bit stick value in one signed byte. Division truncates toward zero, so -255 is 0.
std::uint8_t xbox_stick(std::int32_t v) { return signed_axis(v / 256); }

BleError unknown(std::string_view what, std::string_view name) {
  return BleError::invalid_frame(std::string(what) + std::string(name));
}

struct CharTable {
  std::array<CharKey, 128> keys{};
  std::array<bool, 128> present{};
};

constexpr CharTable make_char_table() {
  CharTable t;
  auto set = [&t](char c, std::uint8_t usage, bool shift) {
    const auto i = static_cast<std::size_t>(static_cast<unsigned char>(c));
    t.keys[i] = CharKey{usage, shift};
    t.present[i] = true;
  };
  for (int i = 0; i < 26; ++i) {
    set(static_cast<char>('a' + i), static_cast<std::uint8_t>(0x04 + i), false);
    set(static_cast<char>('A' + i), static_cast<std::uint8_t>(0x04 + i), true);
  }
  for (int i = 0; i < 9; ++i) set(static_cast<char>('1' + i), static_cast<std::uint8_t>(0x1E + i), false);
  set('0', 0x27, false);
  set('\t', 0x2B, false);
  set('\n', 0x28, false);
  set(' ', 0x2C, false);
  set('!', 0x1E, true);
  set('"', 0x34, true);
  set('#', 0x20, true);
  set('$', 0x21, true);
  set('%', 0x22, true);
  set('&', 0x24, true);
  set('\'', 0x34, false);
  set('(', 0x26, true);
  set(')', 0x27, true);
  set('*', 0x25, true);
  set('+', 0x2E, true);
  set(',', 0x36, false);
  set('-', 0x2D, false);
  set('.', 0x37, false);
  set('/', 0x38, false);
  set(':', 0x33, true);
  set(';', 0x33, false);
  set('<', 0x36, true);
  set('=', 0x2E, false);
  set('>', 0x37, true);
  set('?', 0x38, true);
  set('@', 0x1F, true);
  set('[', 0x2F, false);
  set('\\', 0x31, false);
  set(']', 0x30, false);
  set('^', 0x23, true);
  set('_', 0x2D, true);
  set('`', 0x35, false);
  set('{', 0x2F, true);
  set('|', 0x31, true);
  set('}', 0x30, true);
  set('~', 0x35, true);
  return t;
}

constexpr CharTable char_table = make_char_table();

}  // namespace

std::optional<CharKey> char_to_key(char c) {
  const auto i = static_cast<std::size_t>(static_cast<unsigned char>(c));
  if (i >= char_table.keys.size() || !char_table.present[i]) return std::nullopt;
  return char_table.keys[i];
}

BleResult<std::uint16_t> resolve_key(const KeyInput& key) {
  if (const auto* code = std::get_if<KeyInput::Code>(&key.value)) return code->code;
  const std::string& name = std::get<KeyInput::Name>(key.value).name;
  const auto& shifted = shifted_key_table();
  if (auto it = shifted.find(name); it != shifted.end()) return it->second;
  const std::string lower = core::to_ascii_lowercase(name);
  const auto& base = base_key_table();
  if (auto it = base.find(lower); it != base.end()) return it->second;
  if (auto it = shifted.find(lower); it != shifted.end()) return it->second;
  return std::unexpected(unknown("unknown key: ", name));
}

BleResult<KbmReport> build_key_report(const KbmReportInput& input) {
  std::uint8_t modifiers = 0;
  const auto& modifier_bits = modifier_table();
  for (const auto& m : input.modifiers) {
    auto it = modifier_bits.find(core::to_ascii_lowercase(m));
    if (it == modifier_bits.end()) return std::unexpected(unknown("unknown modifier: ", m));
    modifiers |= it->second;
  }

  std::array<std::uint8_t, max_keys> keys{};
  std::size_t count = 0;
  for (const auto& key : input.keys) {
    if (count == max_keys) break;
    auto code = resolve_key(key);
    if (!code) return std::unexpected(code.error());
    if (*code <= shifted_offset) {
      keys[count++] = static_cast<std::uint8_t>(*code);
    } else if (*code <= max_shifted_code) {
      keys[count++] = static_cast<std::uint8_t>(*code - shifted_offset);
      modifiers |= shift_bit;
    } else {
      return std::unexpected(unknown("unknown key: ", std::to_string(*code)));
    }
  }

  KbmReport r{};
  r[0] = input.mouse_button;
  r[1] = signed_axis(input.mouse_dx);
  r[2] = signed_axis(input.mouse_dy);
  r[3] = signed_axis(input.mouse_scroll);
  r[4] = modifiers;
  r[5] = 0;
  std::copy(keys.begin(), keys.end(), r.begin() + 6);
  return r;
}

std::vector<KbmReport> text_to_key_reports(std::string_view text) {
  std::vector<KbmReport> out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    auto key = char_to_key(c);
    if (!key) continue;
    KbmReport press{};
    press[4] = key->shift ? shift_bit : 0;
    press[6] = key->usage;
    out.push_back(press);
    out.push_back(KbmReport{});
  }
  return out;
}

BleResult<XboxReport> encode_xbox_report(const XboxReportInput& input) {
  XboxReport r{};
  std::uint8_t dpad = 0;
  const auto& table = xbox_button_table();
  for (const auto& b : input.buttons) {
    auto it = table.find(b);
    if (it == table.end()) return std::unexpected(unknown("unknown Xbox button: ", b));
    if (it->second.dpad != 0) dpad |= it->second.dpad;
    else r[it->second.byte] |= it->second.bit;
  }
  r[2] = xbox_hat[dpad];
  r[3] = xbox_stick(input.lx);
  r[4] = xbox_stick(input.ly);
  r[5] = xbox_stick(input.rx);
  r[6] = xbox_stick(input.ry);
  r[7] = unsigned_axis(input.lt);
  r[8] = unsigned_axis(input.rt);
  return r;
}

XboxReport default_xbox_report() { return XboxReport{}; }

BleResult<NsProReport> encode_nspro_report(const NsProReportInput& input) {
  std::uint16_t buttons = 0;
  const auto& table = nspro_button_table();
  for (const auto& b : input.buttons) {
    auto it = table.find(b);
    if (it == table.end()) return std::unexpected(unknown("unknown NSPro button: ", b));
    buttons = static_cast<std::uint16_t>(buttons | (1u << it->second));
  }
  return NsProReport{static_cast<std::uint8_t>(buttons & 0xFF),
                     static_cast<std::uint8_t>(buttons >> 8),
                     input.hat,
                     unsigned_axis(input.lx),
                     unsigned_axis(input.ly),
                     unsigned_axis(input.rx),
                     unsigned_axis(input.ry),
                     0};
}

NsProReport default_nspro_report() { return NsProReport{0x00, 0x00, 0x08, 0x80, 0x80, 0x80, 0x80, 0x00}; }

}  // namespace zv::ble::hid_reports
