// The HID lines' words: the input each line asks for, in each session kind that reads it so,
// and the exact warning of each refusal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <zv/cli/ble_session/hid_words.hpp>

namespace zv::cli::commands::ble::session {
namespace hid_words_test {

using Kinds = std::vector<SessionKind>;
// A row marked `both` is read once per kind and must give the same result in each. Where the two
// sessions read a line differently, the difference is held by one row for `local` and one for
// `daemon`.
const Kinds both{SessionKind::local, SessionKind::daemon};
const Kinds local{SessionKind::local};
const Kinds daemon{SessionKind::daemon};

template <class Record>
struct Row {
  const char* why;
  std::string line;  // as typed; the reader gets the words after the command word
  Kinds kinds;
  HidRead<Record> expected;
};

// The error half of a `HidRead`, so a refusal can stand in the same row list as a record that was
// read.
std::unexpected<std::string> refused(const char* text) { return std::unexpected(std::string(text)); }

// Runs each row under each of its kinds. For "key a,,b ctrl" the reader gets "a,,b" and "ctrl".
// The command word is cut off with `subspan(1)`, so a row's line needs at least one word. The
// record type is named at each call, since it cannot be deduced from a function name or a braced
// list.
template <class Record>
void check(const std::function<HidRead<Record>(HidWords, SessionKind)>& read, const std::vector<Row<Record>>& rows) {
  for (const auto& row : rows) {
    const auto words = split_words(row.line);
    for (auto kind : row.kinds) {
      SCOPED_TRACE(::testing::Message() << row.why << (kind == SessionKind::local ? " (local)" : " (daemon)"));
      auto r = read(HidWords(words).subspan(1), kind);
      // Must be an ASSERT: the comparison below reads the value or the error of both sides, which
      // is valid only when both hold the same one. A failure leaves this helper and skips its
      // later rows, but the calling test goes on.
      ASSERT_EQ(r.has_value(), row.expected.has_value()) << (r ? "read" : r.error());
      if (r)
        EXPECT_TRUE(*r == *row.expected);
      else
        EXPECT_EQ(r.error(), row.expected.error());
    }
  }
}

// A missing keys word is refused in both sessions. A keys word that holds only commas is there but
// yields no name, and here the sessions part: the local one refuses it, the daemon one passes on
// an empty key list with its modifiers.
TEST(HidWords, KeyNamesAndModifiers) {
  check<KeyLine>(
      read_key,
      {
          {"empty pieces between commas are dropped", "key a,,b ctrl", both, KeyLine{{"a", "b"}, {"ctrl"}}},
          {"modifiers are cut the same way", "KEY a,,b ctrl,shift", both, KeyLine{{"a", "b"}, {"ctrl", "shift"}}},
          {"no modifiers word", "key enter", both, KeyLine{{"enter"}, {}}},
          {"no keys word", "key", both, refused("usage: key <keys> [mods]")},
          {"only commas: no key name, refused locally", "key ,,", local, refused("usage: key <keys> [mods]")},
          {"only commas: the daemon gets an empty list", "key ,, shift", daemon, KeyLine{{}, {"shift"}}},
      });
}

// `read_text` takes the whole line instead of its words, because splitting would lose the blanks.
// Exactly one blank after the command word is dropped: of the three in "text   a  b " two stay in
// front of the "a".
TEST(HidWords, TextIsTheRestOfTheLineAsTyped) {
  struct Case {
    const char* why;
    std::string line;
    std::string text;
  };
  const Case cases[] = {
      {"after the first blank", "text hi there", "hi there"},
      {"inner and trailing blanks kept", "text   a  b ", "  a  b "},
      {"a tab is white space too", "text\tx", "x"},
      {"nothing after the word", "text", ""},
      {"leading blanks before the command word", "  text x", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(read_text(c.line).text, c.text);
  }
}

// `read_mouse` reads the same in both sessions and takes no kind, so a lambda drops it. The reader
// does not narrow numbers or check the button word: 400 and "thumb" come through as they are, and
// later steps have to cope with them.
TEST(HidWords, MouseActions) {
  using A = MouseLine::Action;
  const char* usage = "usage: mouse <move <dx> <dy> | click [left|right|middle] | scroll <n>>";
  check<MouseLine>(
      [](HidWords w, SessionKind) { return read_mouse(w); },
      {
          {"move with signed numbers", "mouse move -5 +7", both, MouseLine{.dx = -5, .dy = 7}},
          {"a value past the kbm range is kept for the builder to clamp", "mouse move 400", both, MouseLine{.dx = 400}},
          {"an unreadable number is 0", "mouse move x 3", both, MouseLine{.dx = 0, .dy = 3}},
          {"click defaults to left", "mouse click", both, MouseLine{.action = A::click, .button = "left"}},
          {"the button word lower-cased, whatever it is", "mouse click Thumb", both,
           MouseLine{.action = A::click, .button = "thumb"}},
          {"scroll", "mouse scroll -3", both, MouseLine{.action = A::scroll, .wheel = -3}},
          {"no action", "mouse", both, refused(usage)},
          {"the action is compared in lower case only", "mouse MOVE 1 2", both, refused(usage)},
          {"no such action", "mouse wheel 3", both, refused(usage)},
      });
  // This is where an unknown button word gets its meaning: right is 2, middle is 4 and anything
  // else is 1.
  EXPECT_EQ(mouse_button_mask("right"), 2);
  EXPECT_EQ(mouse_button_mask("middle"), 4);
  EXPECT_EQ(mouse_button_mask("thumb"), 1) << "any other word is a left click";
  EXPECT_EQ(action_word(A::scroll), "scroll");
}

// The local session knows three forms: button, d-pad and stick. The daemon session knows only the
// button, so "stick 1 2" is there a button named "stick" held for 1 ms. D-pad values count along
// the list in the refusal text, from up = 0 to upleft = 7. An unreadable hold gives 150 for a
// button, and a stick without a hold gets 120.
TEST(HidWords, NsproButtonsDpadAndSticks) {
  using K = NsproLine::Kind;
  check<NsproLine>(
      read_nspro,
      {
          {"a button and its hold", "nspro A 80", both, NsproLine{.word = "A", .hold_ms = 80}},
          {"a hold with a plus sign", "nspro A +80", both, NsproLine{.word = "A", .hold_ms = 80}},
          {"an unreadable hold is the default", "nspro A 80x", both, NsproLine{.word = "A", .hold_ms = 150}},
          {"the d-pad: prefix exact, direction in any case", "nspro dpad:UP 10", local,
           NsproLine{.kind = K::dpad, .word = "dpad:UP", .dpad = 0, .hold_ms = 10}},
          {"the last d-pad direction", "nspro dpad:upleft", local,
           NsproLine{.kind = K::dpad, .word = "dpad:upleft", .dpad = 7}},
          {"the prefix in capitals is a button name", "nspro DPAD:up", local, NsproLine{.word = "DPAD:up"}},
          {"leftstick is the left stick; an unreadable x stays centred", "nspro leftstick x 200 5", local,
           NsproLine{.kind = K::stick, .word = "leftstick", .x = 128, .y = 200, .hold_ms = 5}},
          {"the stick hold defaults to 120", "nspro RStick 0 255", local,
           NsproLine{.kind = K::stick, .word = "RStick", .left_stick = false, .x = 0, .y = 255, .hold_ms = 120}},
          {"the daemon takes every word as a button name", "nspro stick 1 2", daemon,
           NsproLine{.word = "stick", .hold_ms = 1}},
          {"nor a d-pad", "nspro dpad:sideways", daemon, NsproLine{.word = "dpad:sideways"}},
          {"a direction that is none", "nspro dpad:sideways", local,
           refused("invalid dpad direction. Use: up,upright,right,downright,down,downleft,left,upleft")},
          {"no word", "nspro", local, refused("usage: nspro <button|dpad:direction [hold-ms]|stick lx ly [hold-ms]>")},
          {"no word, daemon", "nspro", daemon, refused("usage: nspro <button> [hold-ms]")},
      });
}

// Unlike nspro, a button here has a fixed hold: the 500 after "LB" is ignored and 80 stands. Only
// the local stick form reads a hold. Its axes are signed, so -5 is kept as typed.
TEST(HidWords, XboxButtonsAndStick) {
  using K = XboxLine::Kind;
  check<XboxLine>(read_xbox,
                  {
                      {"a button is held 80 ms; a second word is no hold", "xbox LB 500", both,
                       XboxLine{.word = "LB", .hold_ms = 80}},
                      {"the stick in any case", "xbox Stick 100 -5 30", local,
                       XboxLine{.kind = K::stick, .word = "Stick", .lx = 100, .ly = -5, .hold_ms = 30}},
                      {"the stick centred, held 120 ms", "xbox stick", local,
                       XboxLine{.kind = K::stick, .word = "stick", .hold_ms = 120}},
                      {"the daemon takes stick as a button name", "xbox stick 1 2", daemon, XboxLine{.word = "stick"}},
                      {"no word", "xbox", local, refused("usage: xbox <button|stick lx ly [hold-ms]>")},
                      {"no word, daemon", "xbox", daemon, refused("usage: xbox <button>")},
                  });
}

TEST(HidWords, EachLineNeedsItsMode) {
  struct Case {
    const char* word;
    DeviceMode mode;
    const char* warning;
  };
  const Case cases[] = {
      {"key", DeviceMode::Kbm, "key only works in kbm mode. Use: mode kbm"},
      {"text", DeviceMode::Kbm, "text only works in kbm mode. Use: mode kbm"},
      {"mouse", DeviceMode::Kbm, "mouse only works in kbm mode"},
      {"nspro", DeviceMode::NsPro, "nspro only works in nspro mode. Use: mode nspro"},
      {"xbox", DeviceMode::Xbox360, "xbox only works in xbox360 mode. Use: mode xbox360"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const auto* rule = hid_mode_rule(c.word);
    // Ends the test before the two lines below would read through a null rule.
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->mode, c.mode);
    EXPECT_EQ(rule->wrong_mode, c.warning);
  }
  // Null is the answer both for a word that is bound to no mode and for a word in capitals, so a
  // caller has to lower-case the word before it looks up the rule.
  EXPECT_EQ(hid_mode_rule("mode"), nullptr) << "no HID line";
  EXPECT_EQ(hid_mode_rule("KEY"), nullptr) << "the dispatch lower-cases the word first";
}

}  // namespace hid_words_test
}  // namespace zv::cli::commands::ble::session
