#pragma once
// The HID lines of both sessions, `key`, `text`, `mouse`, `nspro` and `xbox`: the input each
// line asks for, read from the words after the command word. The local session encodes it into
// reports and sends them itself (press, hold, release); the daemon-backed session hands it to
// the daemon's `hid.kbm`, `hid.nspro` and `hid.xbox` methods. A refusal is the warning the
// session prints instead of sending anything (the line still succeeds).
//
// Where the two sessions read a line differently, `SessionKind` picks the rule: the daemon's
// `nspro` and `xbox` take a button name only (no d-pad, no stick), its `xbox` no hold time, and
// its `key` refuses only a missing keys word. Numbers are decimal with an optional "+"; a
// missing word or one that does not parse takes the default, and no number is refused.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zv/ble/device_mode.hpp>
#include <zv/cli/ble_session/executor.hpp>

namespace zv::cli::commands::ble::session {

using HidWords = std::span<const std::string>;
template <class T>
using HidRead = std::expected<T, std::string>;

// The device mode a HID line needs, and the warning when the session is in another one.
struct HidModeRule {
  std::string_view word;
  zv::ble::DeviceMode mode;
  std::string_view wrong_mode;
};
// The HID words, one row each: the one list of them, which both sessions' line tables splice in.
inline constexpr HidModeRule hid_mode_rules[] = {
    {"key", zv::ble::DeviceMode::Kbm, "key only works in kbm mode. Use: mode kbm"},
    {"text", zv::ble::DeviceMode::Kbm, "text only works in kbm mode. Use: mode kbm"},
    {"mouse", zv::ble::DeviceMode::Kbm, "mouse only works in kbm mode"},
    {"nspro", zv::ble::DeviceMode::NsPro, "nspro only works in nspro mode. Use: mode nspro"},
    {"xbox", zv::ble::DeviceMode::Xbox360, "xbox only works in xbox360 mode. Use: mode xbox360"},
};
// The rule of a HID line's command word (as the dispatch lower-cases it), or null for a word
// that is no HID line.
const HidModeRule* hid_mode_rule(std::string_view word);

// `key <keys> [mods]`: each word cut at commas into trimmed, non-empty names.
struct KeyLine {
  std::vector<std::string> keys;
  std::vector<std::string> modifiers;
  bool operator==(const KeyLine&) const = default;
};
// "usage: key <keys> [mods]" without any key name (local) or without the keys word (daemon).
HidRead<KeyLine> read_key(HidWords words, SessionKind kind);

// `text <string>`: everything after the first white-space character that follows the command
// word, as typed (inner and trailing blanks included); empty when nothing follows.
struct TextLine {
  std::string text;
  bool operator==(const TextLine&) const = default;
};
TextLine read_text(std::string_view line);

// `mouse move <dx> <dy> | click [button] | scroll <n>`, the action compared exactly.
struct MouseLine {
  enum class Action : std::uint8_t { move, click, scroll };
  Action action = Action::move;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t wheel = 0;
  // The click's button word in ASCII lower case (default "left"); the local session presses
  // the button it names (any other word is the left one), the daemon-backed one sends the word.
  std::string button;
  bool operator==(const MouseLine&) const = default;
};
HidRead<MouseLine> read_mouse(HidWords words);
// The action word as typed: "move", "click", "scroll".
std::string_view action_word(MouseLine::Action action);
// The button mask the local session presses for a click: right 2, middle 4, any other word 1.
std::uint8_t mouse_button_mask(std::string_view button);

// `nspro <button|dpad:direction [hold-ms]|stick x y [hold-ms]>`.
struct NsproLine {
  enum class Kind : std::uint8_t { button, dpad, stick };
  Kind kind = Kind::button;
  std::string word;       // the first word as typed
  std::uint8_t dpad = 8;  // 0 up, clockwise to 7 up-left
  bool left_stick = true;
  std::int32_t x = 128;
  std::int32_t y = 128;
  std::uint64_t hold_ms = 150;  // button and d-pad 150, stick 120 when not given
  bool operator==(const NsproLine&) const = default;
};
// Local: the stick words (stick, lstick, leftstick, rstick, rightstick in any case), then the
// "dpad:" prefix (exactly) with a direction in any case, else a button name. Daemon: a button
// name and its hold. Refusals: the usage line of the session kind, "invalid dpad direction.
// Use: up,upright,right,downright,down,downleft,left,upleft".
HidRead<NsproLine> read_nspro(HidWords words, SessionKind kind);

// `xbox <button|stick lx ly [hold-ms]>`.
struct XboxLine {
  enum class Kind : std::uint8_t { button, stick };
  Kind kind = Kind::button;
  std::string word;  // the first word as typed
  std::int32_t lx = 0;
  std::int32_t ly = 0;
  std::uint64_t hold_ms = 80;  // a button is held 80 ms, a stick 120 ms when not given
  bool operator==(const XboxLine&) const = default;
};
// Local: "stick" in any case with its values and hold, else a button name. Daemon: a button
// name. Refusal: the usage line of the session kind.
HidRead<XboxLine> read_xbox(HidWords words, SessionKind kind);

}  // namespace zv::cli::commands::ble::session
