#pragma once
// The `imu-channel set`, `imu-aim set` and `imu-mouse set` edits of `ble jc2` and `ondrel jc2`:
// either family's argument record read into the edit that the session's lines make too
// (zv/device_ondrel/words/imu_settings.hpp), option by option in a fixed order, and applied to
// the record queried from the adapter by the one apply of that edit. The first option that
// fails ends the read with its message; the record is then left as queried and the caller sends
// nothing.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include <zv/cli/jc2/words.hpp>
#include <zv/device_ondrel/words/imu_settings.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping_settings.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::cli::commands::jc2 {

namespace imu_words = zv::device_ondrel::words;
using EditResult = std::expected<void, std::string>;

// `field` = parse(given), when given.
template <class T, class In, class Parse>
EditResult given_into(std::optional<T>& field, const std::optional<In>& given, Parse&& parse) {
  if (!given) return {};
  auto value = parse(*given);
  if (!value) return std::unexpected(std::move(value.error()));
  field.emplace(std::move(*value));
  return {};
}

// Each option is read in the order of the list (a refusal changes only the edit, which is then
// dropped); the first refusal in that order is the answer.
inline EditResult first_refusal(std::initializer_list<EditResult> steps) {
  for (const auto& step : steps)
    if (!step) return step;
  return {};
}
inline auto switch_word(std::string_view label) {
  return [label](std::string_view word) { return parse_switch(label, word); };
}

template <class Args>
WordResult<imu_words::ImuGestureEdit> gesture_edit_of(const Args& a) {
  imu_words::ImuGestureEdit e;
  const auto level = [](std::string_view what) {
    return [what](std::uint8_t l) { return imu_words::imu_gesture_level_of(l, what); };
  };
  auto refused = first_refusal(
      {given_into(e.channel, a.channel, &parse_imu_gesture_channel),
       given_into(e.legacy_punch_sensitivity, a.legacy_punch_sensitivity, level("legacy punch sensitivity")),
       given_into(e.stab_sensitivity, a.stab_sensitivity, level("stab sensitivity"))});
  if (!refused) return std::unexpected(std::move(refused.error()));
  return e;
}

// The scales of `imu-aim set`: the three sensitivity levels, then the raw scales; later ones win.
template <class Args>
EditResult aim_scales_into(imu_words::ImuAimEdit& e, const Args& a) {
  for (auto [level, x, y] : {std::tuple{a.sensitivity, true, true}, std::tuple{a.sensitivity_x, true, false},
                             std::tuple{a.sensitivity_y, false, true}}) {
    if (!level) continue;
    auto scale = imu_aim_scale_of_level(*level);
    if (!scale) return std::unexpected(std::move(scale.error()));
    if (x) e.scale_x = *scale;
    if (y) e.scale_y = *scale;
  }
  if (a.scale_x) e.scale_x = *a.scale_x;
  if (a.scale_y) e.scale_y = *a.scale_y;
  return {};
}

// Target, source, mode, IMU side, scales, deadzone 0..90, anti-deadzone, inversions (an
// inversion not given is turned off).
template <class Args>
WordResult<imu_words::ImuAimEdit> aim_edit_of(const Args& a) {
  imu_words::ImuAimEdit e;
  auto refused = first_refusal({given_into(e.target_device, a.target, &parse_imu_aim_target),
                                given_into(e.source, a.source, &imu_words::parse_activation_source),
                                given_into(e.activation_mode, a.mode, &parse_imu_aim_mode),
                                given_into(e.imu_side, a.imu_side, &parse_imu_aim_side), aim_scales_into(e, a),
                                given_into(e.deadzone_pct, a.deadzone, &imu_words::imu_aim_deadzone_of),
                                given_into(e.anti_deadzone, a.anti_deadzone, &imu_words::imu_aim_anti_deadzone_of),
                                given_into(e.invert_x, a.invert_x, switch_word("invert-x")),
                                given_into(e.invert_y, a.invert_y, switch_word("invert-y"))});
  if (!refused) return std::unexpected(std::move(refused.error()));
  return e;
}

// Source, mode, IMU side, sensitivity (0..10 or inherit), inversions (kept when not given).
// With `quote_bad_number`, a sensitivity that is no number is refused as "invalid IMU mouse
// sensitivity '{text}'" (the USB commands' wording) instead of with the parser's reason.
template <class Args>
WordResult<imu_words::ImuMouseEdit> mouse_edit_of(const Args& a, bool quote_bad_number = false) {
  imu_words::ImuMouseEdit e;
  const auto sensitivity = [quote_bad_number](const std::string& text) -> WordResult<std::optional<std::uint8_t>> {
    auto level = imu_mouse_sensitivity_of(text);
    if (!level && quote_bad_number && level.error().kind == SensitivityRefusal::Kind::NotANumber)
      return std::unexpected(fmt::format("invalid IMU mouse sensitivity '{}'", text));
    if (!level) return std::unexpected(std::move(level.error().text));
    return *level;
  };
  auto refused = first_refusal({given_into(e.source, a.source, &imu_words::parse_activation_source),
                                given_into(e.activation_mode, a.mode, &parse_imu_aim_mode),
                                given_into(e.imu_side, a.imu_side, &parse_imu_aim_side),
                                given_into(e.sensitivity, a.sensitivity, sensitivity),
                                given_into(e.invert_x, a.invert_x, switch_word("invert-x")),
                                given_into(e.invert_y, a.invert_y, switch_word("invert-y"))});
  if (!refused) return std::unexpected(std::move(refused.error()));
  return e;
}

// The edit of the arguments applied to the queried record; nothing changed on a refusal.
template <class Record, class Edit>
EditResult applied(Record& r, WordResult<Edit> edit) {
  if (!edit) return std::unexpected(std::move(edit.error()));
  imu_words::apply(r, *edit);
  return {};
}
template <class Args>
EditResult apply_gesture_options(protocol::jc2::ImuGestureConfig& r, const Args& a) {
  return applied(r, gesture_edit_of(a));
}
template <class Args>
EditResult apply_aim_options(protocol::jc2::ImuAimConfig& r, const Args& a) {
  return applied(r, aim_edit_of(a));
}
template <class Args>
EditResult apply_mouse_options(protocol::jc2::ImuMouseConfig& r, const Args& a, bool quote_bad_number = false) {
  return applied(r, mouse_edit_of(a, quote_bad_number));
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
