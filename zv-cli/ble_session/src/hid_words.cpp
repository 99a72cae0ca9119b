#include <zv/cli/ble_session/hid_words.hpp>

#include <algorithm>
#include <iterator>

#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

#include "session_words.hpp"
#include <zv/core/rows.hpp>

namespace zv::cli::commands::ble::session {

namespace {

// The word at `i`, or nothing past the end.
std::optional<std::string_view> word_at(HidWords words, std::size_t i) {
  if (i >= words.size()) return std::nullopt;
  return words[i];
}

}  // namespace

const HidModeRule* hid_mode_rule(std::string_view word) { return core::find_row(hid_mode_rules, word); }

HidRead<KeyLine> read_key(HidWords words, SessionKind kind) {
  // One splitter serves both: a word of a line holds no white space, so trimming its pieces
  // drops only what the daemon-backed session dropped as empty.
  KeyLine line{.keys = core::split_trimmed_strings(word_at(words, 0).value_or("")),
               .modifiers = core::split_trimmed_strings(word_at(words, 1).value_or(""))};
  const bool refused = kind == SessionKind::local ? line.keys.empty() : words.empty();
  if (refused) return std::unexpected(std::string("usage: key <keys> [mods]"));
  return line;
}

TextLine read_text(std::string_view line) {
  const std::string_view rest = core::trim_start(line);
  std::size_t pos = 0;
  while (pos < rest.size()) {
    auto c = core::next_char(rest, pos);
    if (c && core::is_whitespace(*c)) return TextLine{std::string(rest.substr(pos))};
  }
  return {};
}

HidRead<MouseLine> read_mouse(HidWords words) {
  const auto action = word_at(words, 0);
  MouseLine line;
  if (action == "move") {
    line.action = MouseLine::Action::move;
    line.dx = parse_number<std::int32_t>(word_at(words, 1)).value_or(0);
    line.dy = parse_number<std::int32_t>(word_at(words, 2)).value_or(0);
  } else if (action == "click") {
    line.action = MouseLine::Action::click;
    line.button = core::to_ascii_lowercase(word_at(words, 1).value_or("left"));
  } else if (action == "scroll") {
    line.action = MouseLine::Action::scroll;
    line.wheel = parse_number<std::int32_t>(word_at(words, 1)).value_or(0);
  } else {
    return std::unexpected(std::string("usage: mouse <move <dx> <dy> | click [left|right|middle] | scroll <n>>"));
  }
  return line;
}

std::string_view action_word(MouseLine::Action action) {
  switch (action) {
    case MouseLine::Action::move:
      return "move";
    case MouseLine::Action::click:
      return "click";
    case MouseLine::Action::scroll:
      return "scroll";
  }
  return "move";
}

std::uint8_t mouse_button_mask(std::string_view button) {
  if (button == "right") return 2;
  if (button == "middle") return 4;
  return 1;
}

HidRead<NsproLine> read_nspro(HidWords words, SessionKind kind) {
  const bool local = kind == SessionKind::local;
  const auto first = word_at(words, 0);
  if (!first || first->empty())
    return std::unexpected(std::string(local ? "usage: nspro <button|dpad:direction [hold-ms]|stick lx ly [hold-ms]>"
                                             : "usage: nspro <button> [hold-ms]"));
  NsproLine line{.word = std::string(*first)};
  const std::string lower = core::to_ascii_lowercase(*first);
  static constexpr std::string_view left_sticks[] = {"stick", "lstick", "leftstick"};
  static constexpr std::string_view right_sticks[] = {"rstick", "rightstick"};
  const bool left = std::ranges::find(left_sticks, lower) != std::end(left_sticks);
  if (local && (left || std::ranges::find(right_sticks, lower) != std::end(right_sticks))) {
    line.kind = NsproLine::Kind::stick;
    line.left_stick = left;
    line.x = parse_number<std::int32_t>(word_at(words, 1)).value_or(128);
    line.y = parse_number<std::int32_t>(word_at(words, 2)).value_or(128);
    line.hold_ms = parse_number<std::uint64_t>(word_at(words, 3)).value_or(120);
    return line;
  }
  if (local && first->starts_with("dpad:")) {
    static constexpr std::string_view directions[] = {"up",   "upright",  "right", "downright",
                                                      "down", "downleft", "left",  "upleft"};
    const std::string direction = core::to_ascii_lowercase(first->substr(5));
    const auto* it = std::ranges::find(directions, direction);
    if (it == std::end(directions))
      return std::unexpected(
          std::string("invalid dpad direction. Use: up,upright,right,downright,down,downleft,left,upleft"));
    line.kind = NsproLine::Kind::dpad;
    line.dpad = static_cast<std::uint8_t>(it - std::begin(directions));
  }
  line.hold_ms = parse_number<std::uint64_t>(word_at(words, 1)).value_or(150);
  return line;
}

HidRead<XboxLine> read_xbox(HidWords words, SessionKind kind) {
  const bool local = kind == SessionKind::local;
  const auto first = word_at(words, 0);
  if (!first || first->empty())
    return std::unexpected(std::string(local ? "usage: xbox <button|stick lx ly [hold-ms]>" : "usage: xbox <button>"));
  XboxLine line{.word = std::string(*first)};
  if (local && core::to_ascii_lowercase(*first) == "stick") {
    line.kind = XboxLine::Kind::stick;
    line.lx = parse_number<std::int32_t>(word_at(words, 1)).value_or(0);
    line.ly = parse_number<std::int32_t>(word_at(words, 2)).value_or(0);
    line.hold_ms = parse_number<std::uint64_t>(word_at(words, 3)).value_or(120);
  }
  return line;
}

}  // namespace zv::cli::commands::ble::session
