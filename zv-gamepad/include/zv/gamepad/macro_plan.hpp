#pragma once
// Gamepad macro plans: a short timed script of controller actions, its JSON form (a plan of
// `id`, `steps`, `cooldown_ms`, `interrupt_policy` whose steps are tagged by their `type`
// member), and its rendering into timed HID report frames for an NS Pro or Xbox 360
// controller. Nothing here sends anything; all functions are pure.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "zv/protocol/record_json.hpp"

namespace zv::gamepad {

// The controller family of a rendering. There is no keyboard-and-mouse gamepad mode.
enum class GamepadMode : std::uint8_t { NsPro = 0, Xbox360 = 1 };
enum class StickSide : std::uint8_t { Left = 0, Right = 1 };
// "none" differs from an absent direction only in the JSON form; both render alike.
enum class DpadDirection : std::uint8_t { None, Up, UpRight, Right, DownRight, Down, DownLeft, Left, UpLeft };
using StickDirection = DpadDirection;

// The JSON texts: "nspro"/"xbox360", "left"/"right", "none", "up", "up_right", ...
std::string_view name(GamepadMode mode);
std::string_view name(StickSide side);
std::string_view name(DpadDirection direction);

struct GamepadError {
  enum class Kind : std::uint8_t { InvalidMode, EmptyPlan, KbmMode, Report, InvalidHex };
  Kind kind = Kind::EmptyPlan;
  std::string text;  // InvalidMode, Report, InvalidHex

  static GamepadError invalid_mode(std::string t) { return {Kind::InvalidMode, std::move(t)}; }
  static GamepadError empty_plan() { return {Kind::EmptyPlan, {}}; }
  // For a caller asked for a gamepad macro while the device mode is keyboard and mouse;
  // nothing in this package produces it.
  static GamepadError kbm_mode() { return {Kind::KbmMode, {}}; }
  static GamepadError report(std::string t) { return {Kind::Report, std::move(t)}; }
  static GamepadError invalid_hex(std::string t) { return {Kind::InvalidHex, std::move(t)}; }

  // "invalid gamepad mode: …", "macro plan has no steps", "unsupported KBM mode for gamepad
  // macro", "report build failed: …", "invalid report hex: …".
  std::string message() const;
  bool operator==(const GamepadError&) const = default;
};
// The variant with its text: "InvalidMode(\"pad\")", "EmptyPlan".
void debug_write(std::string& out, const GamepadError& e);

template <class T>
using GamepadResult = std::expected<T, GamepadError>;

// One rendered frame: a whole HID report as lower-case hex, the pause after sending it, and
// whether it is a neutral (release) frame.
struct RawReportStep {
  GamepadMode mode = GamepadMode::NsPro;
  std::string report_hex;
  std::uint64_t delay_after_ms = 0;
  bool release = false;
  // {"mode", "report_hex", "delay_after_ms", "release"}.
  nlohmann::json serialize() const;
  bool operator==(const RawReportStep&) const = default;
};

struct MacroStep;

// Button names are those of the target family's report tables, case-sensitive, and checked
// only when rendering. A press or combo without `hold_ms` holds for 90 ms.
struct Press {
  std::vector<std::string> buttons;
  std::optional<DpadDirection> dpad;
  std::optional<std::uint64_t> hold_ms;
  bool operator==(const Press&) const = default;
};
struct Hold {
  std::vector<std::string> buttons;
  std::optional<DpadDirection> dpad;
  std::uint64_t hold_ms = 0;
  bool operator==(const Hold&) const = default;
};
struct Combo {
  std::vector<std::string> buttons;
  std::optional<DpadDirection> dpad;
  std::optional<std::uint64_t> hold_ms;
  bool operator==(const Combo&) const = default;
};
struct Sequence {
  std::vector<MacroStep> steps;
  bool operator==(const Sequence&) const;
};
// `x` and `y` in the target family's units: -32768..32767 around 0 for Xbox 360, 0..255
// around 128 for NS Pro.
struct Stick {
  StickSide stick = StickSide::Left;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::optional<std::uint64_t> hold_ms;
  bool operator==(const Stick&) const = default;
};
// On NS Pro, which has no analog triggers, a non-zero trigger presses ZL or ZR.
struct Trigger {
  std::optional<std::uint8_t> left;
  std::optional<std::uint8_t> right;
  std::optional<std::uint64_t> hold_ms;
  bool operator==(const Trigger&) const = default;
};
// Lengthens the pause after the previous frame (saturating), or opens the frame list with
// a neutral frame that waits.
struct Wait {
  std::uint64_t ms = 0;
  bool operator==(const Wait&) const = default;
};
struct ReleaseAll {
  bool operator==(const ReleaseAll&) const = default;
};

struct MacroStep {
  std::variant<Press, Hold, Combo, Sequence, Stick, Trigger, Wait, ReleaseAll> step;

  // The variant name written in `type` ("press", ..., "release_all").
  std::string_view type_name() const;
  static protocol::record_json::ReadResult<MacroStep> from_json_value(const nlohmann::json& value);
  nlohmann::json serialize_to_value() const;
  // JSON text with `type` first and the members in declaration order.
  std::string to_json_text(bool pretty = false) const;
  bool operator==(const MacroStep&) const = default;
};

struct GamepadMacroPlan {
  // Carried unchanged for the callers; rendering uses only `steps`.
  std::optional<std::string> id;
  std::vector<MacroStep> steps;
  std::optional<std::uint64_t> cooldown_ms;
  std::optional<std::string> interrupt_policy;

  static protocol::record_json::ReadResult<GamepadMacroPlan> from_json_value(const nlohmann::json& value);
  nlohmann::json serialize_to_value() const;
  std::string to_json_text(bool pretty = false) const;

  // The frames that play the steps in order: two per press, hold, combo, stick or trigger
  // step (the report, then a neutral frame), at most one per wait or release-all. Fails with
  // EmptyPlan when the plan itself has no steps, or with Report at the first step whose
  // report cannot be built; no frames are returned then.
  GamepadResult<std::vector<RawReportStep>> render(GamepadMode mode) const;

  bool operator==(const GamepadMacroPlan&) const = default;
};

// The mode's neutral report (NS Pro 00 00 08 80 80 80 80 00, Xbox 360 nine zero bytes) with
// no delay, as a release frame.
RawReportStep neutral_report(GamepadMode mode);
// The bytes of a frame's `report_hex`. Every Unicode White_Space character is dropped first;
// then "odd length", or "invalid char 'c'" at the first character that is no hex digit.
GamepadResult<std::vector<std::uint8_t>> decode_hex_report(std::string_view report_hex);
// ASCII case-insensitive: "nspro", "switch", "switch-pro"; "xbox", "xinput", "xbox360".
// Anything else fails with InvalidMode carrying the lower-cased text.
GamepadResult<GamepadMode> parse_gamepad_mode(std::string_view text);

// The `device_mode` of a voice profile: "nspro" or "xbox360", as a name or a one-member map.
protocol::record_json::ReadResult<GamepadMode> read_gamepad_mode(const nlohmann::json& value);

}  // namespace zv::gamepad
