// Rendering gamepad macro plans into timed report frames, and the hex form of a frame.
#include "zv/gamepad/macro_plan.hpp"

#include <limits>
#include <span>

#include <fmt/format.h>

#include <zv/ble/hid_reports.hpp>
#include <zv/core/debug.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

namespace zv::gamepad {

namespace {

namespace hid = zv::ble::hid_reports;

// The hold time of a press, combo, stick or trigger step that gives none.
constexpr std::uint64_t default_hold_ms = 90;
constexpr std::uint8_t nspro_hat_neutral = 8;
constexpr std::int32_t nspro_stick_centre = 128;

using Frames = std::vector<RawReportStep>;

std::string encode_report_hex(std::span<const std::uint8_t> report) { return core::hex::encode(report); }

// The characters of a text without its Unicode White_Space. Hex text is counted and paired
// by character, so that a stray non-ASCII character is reported whole.
std::u32string strip_whitespace(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    auto c = core::next_char(text, pos);
    if (!c) break;
    if (!core::is_whitespace(*c)) out.push_back(*c);
  }
  return out;
}

int hex_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

// The character as the error shows it between single quotes. Control characters are
// escaped so that an error text cannot carry terminal control sequences.
std::string shown_char(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  std::string out;
  core::append_utf8(out, c);
  return out;
}

std::uint8_t nspro_hat(std::optional<DpadDirection> d) {
  // Directions run clockwise from up, as the hat values do; None is neutral.
  if (!d || *d == DpadDirection::None) return nspro_hat_neutral;
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(*d) - 1);
}

void add_xbox_dpad(std::optional<DpadDirection> d, std::vector<std::string>& buttons) {
  if (!d) return;
  switch (*d) {
    case DpadDirection::None: return;
    case DpadDirection::Up: buttons.emplace_back("DPadUp"); return;
    case DpadDirection::UpRight:
      buttons.emplace_back("DPadUp");
      buttons.emplace_back("DPadRight");
      return;
    case DpadDirection::Right: buttons.emplace_back("DPadRight"); return;
    case DpadDirection::DownRight:
      buttons.emplace_back("DPadDown");
      buttons.emplace_back("DPadRight");
      return;
    case DpadDirection::Down: buttons.emplace_back("DPadDown"); return;
    case DpadDirection::DownLeft:
      buttons.emplace_back("DPadDown");
      buttons.emplace_back("DPadLeft");
      return;
    case DpadDirection::Left: buttons.emplace_back("DPadLeft"); return;
    case DpadDirection::UpLeft:
      buttons.emplace_back("DPadUp");
      buttons.emplace_back("DPadLeft");
      return;
  }
}

template <class Report>
GamepadResult<std::string> report_hex(const ble::BleResult<Report>& built) {
  if (!built) return std::unexpected(GamepadError::report(built.error().message()));
  return encode_report_hex(*built);
}

// A step's report frame held for `hold_ms`, then the neutral frame.
void push_pressed(Frames& frames, GamepadMode mode, std::string hex, std::uint64_t hold_ms) {
  frames.push_back(RawReportStep{mode, std::move(hex), hold_ms, false});
  frames.push_back(neutral_report(mode));
}

GamepadResult<void> render_button_step(const std::vector<std::string>& buttons, std::optional<DpadDirection> dpad,
                                       std::uint64_t hold_ms, GamepadMode mode, Frames& frames) {
  GamepadResult<std::string> hex;
  if (mode == GamepadMode::Xbox360) {
    hid::XboxReportInput in;
    in.buttons = buttons;
    add_xbox_dpad(dpad, in.buttons);
    hex = report_hex(hid::encode_xbox_report(in));
  } else {
    hid::NsProReportInput in;
    in.buttons = buttons;
    in.hat = nspro_hat(dpad);
    hex = report_hex(hid::encode_nspro_report(in));
  }
  if (!hex) return std::unexpected(hex.error());
  push_pressed(frames, mode, std::move(*hex), hold_ms);
  return {};
}

GamepadResult<void> render_stick(const Stick& s, GamepadMode mode, Frames& frames) {
  const bool left = s.stick == StickSide::Left;
  GamepadResult<std::string> hex;
  if (mode == GamepadMode::Xbox360) {
    hid::XboxReportInput in;
    (left ? in.lx : in.rx) = s.x;
    (left ? in.ly : in.ry) = s.y;
    hex = report_hex(hid::encode_xbox_report(in));
  } else {
    hid::NsProReportInput in;
    in.hat = nspro_hat_neutral;
    in.lx = in.ly = in.rx = in.ry = nspro_stick_centre;
    (left ? in.lx : in.rx) = s.x;
    (left ? in.ly : in.ry) = s.y;
    hex = report_hex(hid::encode_nspro_report(in));
  }
  if (!hex) return std::unexpected(hex.error());
  push_pressed(frames, mode, std::move(*hex), s.hold_ms.value_or(default_hold_ms));
  return {};
}

GamepadResult<void> render_trigger(const Trigger& t, GamepadMode mode, Frames& frames) {
  const std::uint64_t hold = t.hold_ms.value_or(default_hold_ms);
  if (mode == GamepadMode::NsPro) {
    std::vector<std::string> buttons;
    if (t.left.value_or(0) != 0) buttons.emplace_back("ZL");
    if (t.right.value_or(0) != 0) buttons.emplace_back("ZR");
    return render_button_step(buttons, std::nullopt, hold, mode, frames);
  }
  hid::XboxReportInput in;
  in.lt = t.left.value_or(0);
  in.rt = t.right.value_or(0);
  auto hex = report_hex(hid::encode_xbox_report(in));
  if (!hex) return std::unexpected(hex.error());
  push_pressed(frames, mode, std::move(*hex), hold);
  return {};
}

void render_wait(std::uint64_t ms, GamepadMode mode, Frames& frames) {
  if (frames.empty()) {
    RawReportStep first = neutral_report(mode);
    first.delay_after_ms = ms;
    frames.push_back(std::move(first));
    return;
  }
  auto& delay = frames.back().delay_after_ms;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  delay = ms > max - delay ? max : delay + ms;
}

GamepadResult<void> render_step(const MacroStep& step, GamepadMode mode, Frames& frames) {
  return std::visit(
      [&](const auto& s) -> GamepadResult<void> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Press> || std::is_same_v<S, Combo>) {
          return render_button_step(s.buttons, s.dpad, s.hold_ms.value_or(default_hold_ms), mode, frames);
        } else if constexpr (std::is_same_v<S, Hold>) {
          return render_button_step(s.buttons, s.dpad, s.hold_ms, mode, frames);
        } else if constexpr (std::is_same_v<S, Sequence>) {
          for (const auto& inner : s.steps) {
            auto r = render_step(inner, mode, frames);
            if (!r) return r;
          }
          return {};
        } else if constexpr (std::is_same_v<S, Stick>) {
          return render_stick(s, mode, frames);
        } else if constexpr (std::is_same_v<S, Trigger>) {
          return render_trigger(s, mode, frames);
        } else if constexpr (std::is_same_v<S, Wait>) {
          render_wait(s.ms, mode, frames);
          return {};
        } else {
          static_assert(std::is_same_v<S, ReleaseAll>);
          frames.push_back(neutral_report(mode));
          return {};
        }
      },
      step.step);
}

}  // namespace

std::string GamepadError::message() const {
  switch (kind) {
    case Kind::InvalidMode: return "invalid gamepad mode: " + text;
    case Kind::EmptyPlan: return "macro plan has no steps";
    case Kind::KbmMode: return "unsupported KBM mode for gamepad macro";
    case Kind::Report: return "report build failed: " + text;
    case Kind::InvalidHex: return "invalid report hex: " + text;
  }
  return text;
}

void debug_write(std::string& out, const GamepadError& e) {
  using zv::core::DebugTuple;
  switch (e.kind) {
    case GamepadError::Kind::InvalidMode:
      DebugTuple(out, "InvalidMode").field(e.text).finish();
      return;
    case GamepadError::Kind::EmptyPlan:
      out += "EmptyPlan";
      return;
    case GamepadError::Kind::KbmMode:
      out += "KbmMode";
      return;
    case GamepadError::Kind::Report:
      DebugTuple(out, "Report").field(e.text).finish();
      return;
    case GamepadError::Kind::InvalidHex:
      DebugTuple(out, "InvalidHex").field(e.text).finish();
      return;
  }
}

GamepadResult<std::vector<RawReportStep>> GamepadMacroPlan::render(GamepadMode mode) const {
  if (steps.empty()) return std::unexpected(GamepadError::empty_plan());
  Frames frames;
  frames.reserve(steps.size() * 2);
  for (const auto& step : steps) {
    auto r = render_step(step, mode, frames);
    if (!r) return std::unexpected(r.error());
  }
  return frames;
}

RawReportStep neutral_report(GamepadMode mode) {
  std::string hex = mode == GamepadMode::Xbox360 ? encode_report_hex(hid::default_xbox_report())
                                                 : encode_report_hex(hid::default_nspro_report());
  return RawReportStep{mode, std::move(hex), 0, true};
}

GamepadResult<std::vector<std::uint8_t>> decode_hex_report(std::string_view report_hex) {
  const std::u32string digits = strip_whitespace(report_hex);
  if (digits.size() % 2 != 0) return std::unexpected(GamepadError::invalid_hex("odd length"));
  std::vector<std::uint8_t> out;
  out.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hex_value(digits[i]);
    const int lo = hex_value(digits[i + 1]);
    if (hi < 0 || lo < 0) {
      const char32_t bad = hi < 0 ? digits[i] : digits[i + 1];
      return std::unexpected(GamepadError::invalid_hex("invalid char '" + shown_char(bad) + "'"));
    }
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

GamepadResult<GamepadMode> parse_gamepad_mode(std::string_view text) {
  const std::string lower = core::to_ascii_lowercase(text);
  if (lower == "nspro" || lower == "switch" || lower == "switch-pro") return GamepadMode::NsPro;
  if (lower == "xbox" || lower == "xinput" || lower == "xbox360") return GamepadMode::Xbox360;
  return std::unexpected(GamepadError::invalid_mode(lower));
}

}  // namespace zv::gamepad
