#include <zv/ble/hid_reports.hpp>

#include <gtest/gtest.h>

#include <cstdint>

namespace zv::ble::hid_reports {
namespace hid_reports_test {

using Name = KeyInput::Name;
using Code = KeyInput::Code;

std::vector<KeyInput> names(std::initializer_list<const char*> list) {
  std::vector<KeyInput> out;
  for (const char* n : list) out.emplace_back(Name{n});
  return out;
}

TEST(HidReports, KeyboardReportTable) {
  struct Case {
    std::string_view why;
    KbmReportInput input;
    KbmReport report;
  };
  const Case cases[] = {
      {"empty request is the release report", {}, {}},
      {"lower-case letter", {.keys = names({"a"})}, {0, 0, 0, 0, 0x00, 0, 0x04}},
      {"capital letter adds shift", {.keys = names({"A"})}, {0, 0, 0, 0, 0x02, 0, 0x04}},
      {"named key in capitals", {.keys = names({"ENTER"})}, {0, 0, 0, 0, 0, 0, 0x28}},
      {"symbol with a capital is shifted 1", {.keys = names({"Exclamation"})}, {0, 0, 0, 0, 0x02, 0, 0x1E}},
      {"underscore is shift with minus", {.keys = names({"underscore"})}, {0, 0, 0, 0, 0x02, 0, 0x2D}},
      {"plus is shift with equal", {.keys = names({"plus"})}, {0, 0, 0, 0, 0x02, 0, 0x2E}},
      {"digits and function keys", {.keys = names({"0", "1", "f12", "up"})}, {0, 0, 0, 0, 0, 0, 0x27, 0x1E, 0x45, 0x52}},
      {"modifiers in capitals are ORed",
       {.modifiers = {"CTRL", "Shift"}, .keys = names({"c"})},
       {0, 0, 0, 0, 0x03, 0, 0x06}},
      {"right-hand modifiers", {.modifiers = {"rightctrl", "rightgui"}}, {0, 0, 0, 0, 0x90}},
      {"duplicate key takes two slots", {.keys = names({"a", "a"})}, {0, 0, 0, 0, 0, 0, 0x04, 0x04}},
      {"seventh key is neither used nor checked",
       {.keys = names({"a", "b", "c", "d", "e", "f", "no-such-key"})},
       {0, 0, 0, 0, 0, 0, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}},
      {"code entries as text typing makes them",
       {.keys = {KeyInput(Code{0x0B}), KeyInput(Code{100 + 0x0C})}},
       {0, 0, 0, 0, 0x02, 0, 0x0B, 0x0C}},
      {"mouse values are clamped, -128 never produced",
       {.mouse_dx = 1000, .mouse_dy = -1000, .mouse_scroll = -128, .mouse_button = 0x05},
       {0x05, 0x7F, 0x81, 0x81}},
      {"mouse values in range are kept",
       {.mouse_dx = -1, .mouse_dy = 127, .mouse_scroll = 3, .mouse_button = 0x02},
       {0x02, 0xFF, 0x7F, 0x03}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = build_key_report(c.input);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.report);
  }
}

TEST(HidReports, KeyboardReportErrors) {
  struct Case {
    std::string_view why;
    KbmReportInput input;
    std::string message;
  };
  const Case cases[] = {
      {"unknown modifier keeps its capitals", {.modifiers = {"ctrl", "Hyper"}}, "invalid frame: unknown modifier: Hyper"},
      {"modifiers are checked before keys",
       {.modifiers = {"meta"}, .keys = names({"nokey"})},
       "invalid frame: unknown modifier: meta"},
      {"unknown third key", {.keys = names({"a", "b", "Nokey", "c"})}, "invalid frame: unknown key: Nokey"},
      {"empty key name", {.keys = names({""})}, "invalid frame: unknown key: "},
      {"button names are not keys", {.keys = names({"DPadUp"})}, "invalid frame: unknown key: DPadUp"},
      {"a code past the shifted range", {.keys = {KeyInput(Code{248})}}, "invalid frame: unknown key: 248"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = build_key_report(c.input);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, BleError::Kind::InvalidFrame);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(HidReports, ResolveKeyCoversBothTables) {
  struct Case {
    std::string_view name;
    std::uint16_t code;
  };
  const Case cases[] = {
      {"a", 0x04},          {"z", 0x1D},          {"Z", 129},          {"A", 104},         {"9", 0x26},
      {"esc", 0x29},        {"semicolon", 0x33},  {"capslock", 0x39},  {"f1", 0x3A},       {"printscreen", 0x46},
      {"pagedown", 0x4E},   {"hash_us", 132},     {"at", 131},         {"rightparen", 139}, {"tilde", 153},
      {"question", 156},    {"DoubleQuote", 152}, {"PIPE", 149},       {"leftcurly", 147}, {"greaterthan", 155},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_key(KeyInput(Name{std::string(c.name)})), c.code);
  }
  EXPECT_EQ(resolve_key(KeyInput(Code{0xFFFF})), 0xFFFF);
}

TEST(HidReports, TextTyping) {
  const KbmReport release{};
  auto press = [](std::uint8_t modifiers, std::uint8_t key) {
    KbmReport r{};
    r[4] = modifiers;
    r[6] = key;
    return r;
  };
  struct Case {
    std::string_view why;
    std::string text;
    std::vector<KbmReport> reports;
  };
  const Case cases[] = {
      {"shifted then plain letter", "Hi", {press(0x02, 0x0B), release, press(0, 0x0C), release}},
      {"carriage return is skipped, line feed types enter",
       "a\r\nb",
       {press(0, 0x04), release, press(0, 0x28), release, press(0, 0x05), release}},
      {"a repeated character is released in between", "oo", {press(0, 0x12), release, press(0, 0x12), release}},
      {"empty text", "", {}},
      {"non-ASCII letters only", "\xC3\xA4\xC3\xB6\xE2\x82\xAC", {}},
      {"DEL and other control characters", "\x7F\x01\x1B", {}},
      {"tab, space and symbols",
       "\t @~`",
       {press(0, 0x2B), release, press(0, 0x2C), release, press(0x02, 0x1F), release, press(0x02, 0x35), release,
        press(0, 0x35), release}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(text_to_key_reports(c.text), c.reports);
  }
}

TEST(HidReports, CharacterTableMatchesTheKeyTables) {
  // Every printable ASCII character has a key, and typing it presses the same key as the
  // name table entry for that key: a mismatch between the two tables types the wrong glyph.
  const std::pair<char, const char*> by_name[] = {
      {'!', "exclamation"}, {'"', "doublequote"}, {'#', "hash_us"},   {'$', "dollar"},      {'%', "percent"},
      {'&', "ampersand"},   {'\'', "apostrophe"}, {'(', "leftparen"}, {')', "rightparen"},  {'*', "asterisk"},
      {'+', "plus"},        {',', "comma"},       {'-', "minus"},     {'.', "dot"},         {'/', "slash"},
      {':', "colon"},       {';', "semicolon"},   {'<', "lessthan"},  {'=', "equal"},       {'>', "greaterthan"},
      {'?', "question"},    {'@', "at"},          {'[', "leftbrace"}, {'\\', "backslash"},  {']', "rightbrace"},
      {'^', "caret"},       {'_', "underscore"},  {'`', "grave"},     {'{', "leftcurly"},   {'|', "pipe"},
      {'}', "rightcurly"},  {'~', "tilde"},       {' ', "space"},     {'\t', "tab"},        {'\n', "enter"},
  };
  for (const auto& [ch, name] : by_name) {
    SCOPED_TRACE(name);
    auto key = char_to_key(ch);
    ASSERT_TRUE(key);
    auto code = resolve_key(KeyInput(Name{name}));
    ASSERT_TRUE(code);
    EXPECT_EQ(key->shift, *code > 100);
    EXPECT_EQ(key->usage, key->shift ? *code - 100 : *code);
  }
  for (char c = 'a'; c <= 'z'; ++c) EXPECT_EQ(char_to_key(c), (CharKey{static_cast<std::uint8_t>(0x04 + c - 'a'), false}));
  for (char c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(char_to_key(c), (CharKey{static_cast<std::uint8_t>(0x04 + c - 'A'), true}));
  int printable = 0;
  for (int c = 0x20; c < 0x7F; ++c) printable += char_to_key(static_cast<char>(c)).has_value();
  EXPECT_EQ(printable, 95);
  EXPECT_FALSE(char_to_key('\r'));
  EXPECT_FALSE(char_to_key('\0'));
  EXPECT_FALSE(char_to_key(static_cast<char>(0xC3)));
}

TEST(HidReports, XboxReportTable) {
  struct Case {
    std::string_view why;
    XboxReportInput input;
    XboxReport report;
  };
  const Case cases[] = {
      {"neutral", {}, {}},
      {"face and shoulder buttons", {.buttons = {"A", "B", "X", "Y", "LB", "RB", "Back", "Start"}}, {0xFF}},
      {"second button byte", {.buttons = {"LS", "RS", "Guide"}}, {0, 0x07}},
      {"duplicates are ORed", {.buttons = {"A", "A"}}, {0x01}},
      {"up", {.buttons = {"DPadUp"}}, {0, 0, 1}},
      {"up and right", {.buttons = {"DPadUp", "DPadRight"}}, {0, 0, 2}},
      {"right", {.buttons = {"DPadRight"}}, {0, 0, 3}},
      {"down and right", {.buttons = {"DPadDown", "DPadRight"}}, {0, 0, 4}},
      {"down", {.buttons = {"DPadDown"}}, {0, 0, 5}},
      {"down and left", {.buttons = {"DPadDown", "DPadLeft"}}, {0, 0, 6}},
      {"left", {.buttons = {"DPadLeft"}}, {0, 0, 7}},
      {"up and left", {.buttons = {"DPadUp", "DPadLeft"}}, {0, 0, 8}},
      {"left and right cancel", {.buttons = {"DPadLeft", "DPadRight"}}, {0, 0, 0}},
      {"up and down cancel", {.buttons = {"DPadUp", "DPadDown"}}, {0, 0, 0}},
      {"three directions", {.buttons = {"DPadUp", "DPadDown", "DPadLeft"}}, {0, 0, 0}},
      {"all four directions", {.buttons = {"DPadUp", "DPadDown", "DPadLeft", "DPadRight"}}, {0, 0, 0}},
      {"sticks at the ends", {.lx = 32767, .ly = -32768, .rx = 256, .ry = -256}, {0, 0, 0, 0x7F, 0x81, 0x01, 0xFF}},
      {"sticks truncate toward zero", {.lx = 255, .ly = -255, .rx = 511, .ry = -511}, {0, 0, 0, 0, 0, 0x01, 0xFF}},
      {"sticks beyond 16 bits are clamped",
       {.lx = 1 << 30, .ly = -(1 << 30), .rx = INT32_MAX, .ry = INT32_MIN},
       {0, 0, 0, 0x7F, 0x81, 0x7F, 0x81}},
      {"triggers clamp", {.lt = 300, .rt = -5}, {0, 0, 0, 0, 0, 0, 0, 0xFF, 0x00}},
      {"triggers in range", {.lt = 1, .rt = 255}, {0, 0, 0, 0, 0, 0, 0, 0x01, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = encode_xbox_report(c.input);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.report);
  }
}

TEST(HidReports, NsProReportTable) {
  struct Case {
    std::string_view why;
    NsProReportInput input;
    NsProReport report;
  };
  const Case cases[] = {
      {"neutral", {}, {0, 0, 8, 0x80, 0x80, 0x80, 0x80, 0}},
      {"first button byte", {.buttons = {"Y", "B", "A", "X", "L", "R", "ZL", "ZR"}}, {0xFF, 0, 8, 128, 128, 128, 128, 0}},
      {"second button byte", {.buttons = {"Minus", "Plus", "LS", "RS", "Home", "Capture"}}, {0, 0x3F, 8, 128, 128, 128, 128, 0}},
      {"ZR and Capture", {.buttons = {"ZR", "Capture"}}, {0x80, 0x20, 8, 128, 128, 128, 128, 0}},
      {"sticks clamp to 0..255", {.lx = -1, .ly = 300, .rx = 0, .ry = 255}, {0, 0, 8, 0, 255, 0, 255, 0}},
      {"hat is copied unchanged", {.hat = 0}, {0, 0, 0, 128, 128, 128, 128, 0}},
      {"hat is not range-checked", {.hat = 200}, {0, 0, 200, 128, 128, 128, 128, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = encode_nspro_report(c.input);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.report);
  }
}

TEST(HidReports, GamepadButtonErrors) {
  struct Case {
    std::string_view why;
    BleResult<std::vector<std::uint8_t>> result;
    std::string message;
  };
  auto xbox = [](std::vector<std::string> buttons) -> BleResult<std::vector<std::uint8_t>> {
    auto r = encode_xbox_report({.buttons = std::move(buttons)});
    if (!r) return std::unexpected(r.error());
    return std::vector<std::uint8_t>(r->begin(), r->end());
  };
  auto nspro = [](std::vector<std::string> buttons) -> BleResult<std::vector<std::uint8_t>> {
    auto r = encode_nspro_report({.buttons = std::move(buttons)});
    if (!r) return std::unexpected(r.error());
    return std::vector<std::uint8_t>(r->begin(), r->end());
  };
  const Case cases[] = {
      {"Xbox names are case-sensitive", xbox({"a"}), "invalid frame: unknown Xbox button: a"},
      {"first unknown Xbox name is reported", xbox({"A", "Menu", "View"}), "invalid frame: unknown Xbox button: Menu"},
      {"NS Pro names are not Xbox names", xbox({"ZL"}), "invalid frame: unknown Xbox button: ZL"},
      {"NS Pro names are case-sensitive", nspro({"zr"}), "invalid frame: unknown NSPro button: zr"},
      {"Xbox names are not NS Pro names", nspro({"A", "Start"}), "invalid frame: unknown NSPro button: Start"},
      {"d-pad is not an NS Pro button", nspro({"DPadUp"}), "invalid frame: unknown NSPro button: DPadUp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().kind, BleError::Kind::InvalidFrame);
    EXPECT_EQ(c.result.error().message(), c.message);
  }
}

TEST(HidReports, DefaultsAreTheNeutralReports) {
  EXPECT_EQ(default_xbox_report(), XboxReport{});
  EXPECT_EQ(default_nspro_report(), (NsProReport{0x00, 0x00, 0x08, 0x80, 0x80, 0x80, 0x80, 0x00}));
  EXPECT_EQ(encode_nspro_report({.hat = 8}), default_nspro_report());
}

}  // namespace hid_reports_test
}  // namespace zv::ble::hid_reports
