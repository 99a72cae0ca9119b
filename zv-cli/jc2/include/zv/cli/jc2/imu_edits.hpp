#pragma once
// The `imu-channel set`, `imu-aim set` and `imu-mouse set` edits, shared by `ble jc2` and
// `ondrel jc2`: the options of either family's argument record applied to the record queried
// from the adapter, in their fixed order. The first option that fails ends the edit with its
// message; the record may then be half changed and the caller sends nothing.
//
// `imu-aim set` clears each inversion bit whose option is not given; `imu-mouse set` keeps it
// as queried.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include <zv/cli/jc2/words.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping_settings.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::cli::commands::jc2 {

using EditResult = std::expected<void, std::string>;

// `field` = parse(word), when the word is given.
EditResult word_into(std::uint8_t& field, const std::optional<std::string>& word,
                     WordResult<std::uint8_t> (*parse)(std::string_view));
// The activation source (a single button or stick direction of one side), when given.
EditResult source_into(std::uint8_t& side, std::uint8_t& type, std::uint8_t& id,
                       const std::optional<std::string>& word);
// Bit 0 from `invert_x`, bit 1 from `invert_y`, each when given ("invert-x", "invert-y").
EditResult invert_into(std::uint8_t& flags, const std::optional<std::string>& invert_x,
                       const std::optional<std::string>& invert_y);
// A sensitivity 0..10 for one of the gesture channels; "{what} must be in the range 0..10".
EditResult gesture_level_into(std::uint8_t& field, std::optional<std::uint8_t> level, std::string_view what);

template <class Args>
EditResult apply_gesture_options(protocol::jc2::ImuGestureConfig& r, const Args& a) {
  if (auto e = word_into(r.channel, a.channel, &parse_imu_gesture_channel); !e) return e;
  if (auto e = gesture_level_into(r.legacy_punch_sensitivity, a.legacy_punch_sensitivity, "legacy punch sensitivity");
      !e)
    return e;
  return gesture_level_into(r.stab_sensitivity, a.stab_sensitivity, "stab sensitivity");
}

// Sets `enabled`, then target, source, mode, IMU side, the three sensitivity levels, the raw
// scales (later ones win), deadzone 0..90, anti-deadzone, inversions (an inversion not given is
// turned off; the other flag bits stay).
template <class Args>
EditResult apply_aim_options(protocol::jc2::ImuAimConfig& r, const Args& a) {
  r.enabled = 1;
  if (auto e = word_into(r.target_device, a.target, &parse_imu_aim_target); !e) return e;
  if (auto e = source_into(r.source_side, r.source_type, r.source_id, a.source); !e) return e;
  if (auto e = word_into(r.activation_mode, a.mode, &parse_imu_aim_mode); !e) return e;
  if (auto e = word_into(r.imu_side, a.imu_side, &parse_imu_aim_side); !e) return e;
  for (auto [level, x, y] : {std::tuple{a.sensitivity, true, true}, std::tuple{a.sensitivity_x, true, false},
                             std::tuple{a.sensitivity_y, false, true}}) {
    if (!level) continue;
    auto scale = imu_aim_scale_of_level(*level);
    if (!scale) return std::unexpected(scale.error());
    if (x) r.scale_x = *scale;
    if (y) r.scale_y = *scale;
  }
  if (a.scale_x) r.scale_x = *a.scale_x;
  if (a.scale_y) r.scale_y = *a.scale_y;
  if (a.deadzone) {
    if (*a.deadzone > 90) return std::unexpected(std::string("deadzone must be in the range 0..90"));
    r.deadzone_pct = *a.deadzone;
  }
  if (a.anti_deadzone) {
    auto set = protocol::jc2::set_anti_deadzone(r, *a.anti_deadzone);
    if (!set) return std::unexpected(setter_message(set.error()));
  }
  r.flags = static_cast<std::uint8_t>(r.flags & ~0x03);
  return invert_into(r.flags, a.invert_x, a.invert_y);
}

// Sets `enabled`, then source, mode, IMU side, sensitivity (0..10 or inherit), inversions.
// With `quote_bad_number`, a sensitivity that is no number is refused as "invalid IMU mouse
// sensitivity '{text}'" (the USB commands' wording) instead of with the parser's reason.
template <class Args>
EditResult apply_mouse_options(protocol::jc2::ImuMouseConfig& r, const Args& a, bool quote_bad_number = false) {
  r.enabled = 1;
  if (auto e = source_into(r.source_side, r.source_type, r.source_id, a.source); !e) return e;
  if (auto e = word_into(r.activation_mode, a.mode, &parse_imu_aim_mode); !e) return e;
  if (auto e = word_into(r.imu_side, a.imu_side, &parse_imu_aim_side); !e) return e;
  if (a.sensitivity) {
    auto level = imu_mouse_sensitivity_of(*a.sensitivity);
    if (!level && quote_bad_number && level.error().kind == SensitivityRefusal::Kind::NotANumber)
      return std::unexpected(fmt::format("invalid IMU mouse sensitivity '{}'", *a.sensitivity));
    if (!level) return std::unexpected(std::move(level.error().text));
    auto set = protocol::jc2::set_imu_mouse_sensitivity_override(r, *level);
    if (!set) return std::unexpected(setter_message(set.error()));
  }
  return invert_into(r.flags, a.invert_x, a.invert_y);
}

// The settings of a `mapping set` record of either tree, for protocol::jc2::apply_mapping_settings.
template <class Args>
protocol::jc2::MappingSettings mapping_settings_of(const Args& a) {
  return {.imu_priority = a.imu_priority,
          .left_buttons = a.left_buttons,
          .right_buttons = a.right_buttons,
          .left_stick = a.left_stick,
          .right_stick = a.right_stick,
          .left_imu = a.left_imu,
          .right_imu = a.right_imu,
          .stick_deadzone = a.stick_deadzone,
          .stab_sensitivity = a.stab_sensitivity,
          .imu_mouse_sensitivity = a.imu_mouse_sensitivity,
          .punch_combo_window_level = a.punch_combo_window_level,
          .punch_haptic = a.punch_haptic};
}

}  // namespace zv::cli::commands::jc2
