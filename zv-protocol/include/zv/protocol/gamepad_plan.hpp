#pragma once
// The JSON form of gamepad macro plans: a plan (`id`, `steps`, `cooldown_ms`,
// `interrupt_policy`) whose steps are tagged by their `type` member, the raw report step
// the daemon reports, and the gamepad mode of a voice profile.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "zv/protocol/record_json.hpp"

namespace zv::protocol::gamepad_plan {

enum class StickSide { left, right };
enum class StickDirection { none, up, up_right, right, down_right, down, down_left, left, up_left };
std::string_view name(StickSide side);
std::string_view name(StickDirection direction);

struct MacroStep;

struct Press {
  std::vector<std::string> buttons;
  std::optional<StickDirection> dpad;
  std::optional<std::uint64_t> hold_ms;
  bool operator==(const Press&) const = default;
};
struct Hold {
  std::vector<std::string> buttons;
  std::optional<StickDirection> dpad;
  std::uint64_t hold_ms = 0;
  bool operator==(const Hold&) const = default;
};
struct Combo {
  std::vector<std::string> buttons;
  std::optional<StickDirection> dpad;
  std::optional<std::uint64_t> hold_ms;
  bool operator==(const Combo&) const = default;
};
struct Sequence {
  std::vector<MacroStep> steps;
  bool operator==(const Sequence&) const;
};
struct Stick {
  StickSide stick = StickSide::left;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::optional<std::uint64_t> hold_ms;
  bool operator==(const Stick&) const = default;
};
struct Trigger {
  std::optional<std::uint8_t> left;
  std::optional<std::uint8_t> right;
  std::optional<std::uint64_t> hold_ms;
  bool operator==(const Trigger&) const = default;
};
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
  static record_json::ReadResult<MacroStep> from_json_value(const nlohmann::json& value);
  nlohmann::json serialize_to_value() const;
  // JSON text with `type` first and the members in declaration order.
  std::string to_json_text(bool pretty = false) const;
  bool operator==(const MacroStep&) const = default;
};

struct GamepadMacroPlan {
  std::optional<std::string> id;
  std::vector<MacroStep> steps;
  std::optional<std::uint64_t> cooldown_ms;
  std::optional<std::string> interrupt_policy;

  static record_json::ReadResult<GamepadMacroPlan> from_json_value(const nlohmann::json& value);
  nlohmann::json serialize_to_value() const;
  std::string to_json_text(bool pretty = false) const;
  bool operator==(const GamepadMacroPlan&) const = default;
};

enum class GamepadMode { nspro, xbox360 };
struct RawReportStep {
  GamepadMode mode = GamepadMode::nspro;
  std::string report_hex;
  std::uint64_t delay_after_ms = 0;
  bool release = false;
  nlohmann::json serialize() const;
};

std::string_view name(GamepadMode mode);
// The `device_mode` of a voice profile: "nspro" or "xbox360", as a name or a one-member map.
record_json::ReadResult<GamepadMode> read_gamepad_mode(const nlohmann::json& value);

}  // namespace zv::protocol::gamepad_plan
