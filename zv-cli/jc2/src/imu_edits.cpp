#include <zv/cli/jc2/imu_edits.hpp>

#include <initializer_list>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include <zv/cli/jc2/words.hpp>
#include <zv/adapter_words/imu_settings.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::cli::commands::jc2 {

namespace imu_words = zv::adapter_words;

namespace {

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
EditResult first_refusal(std::initializer_list<EditResult> steps) {
  for (const auto& step : steps)
    if (!step) return step;
  return {};
}
auto switch_word(std::string_view label) {
  return [label](std::string_view word) { return parse_switch(label, word); };
}

WordResult<imu_words::ImuGestureEdit> gesture_edit_of(const Jc2ImuChannelSetArgs& a) {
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
EditResult aim_scales_into(imu_words::ImuAimEdit& e, const Jc2ImuAimSetArgs& a) {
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
WordResult<imu_words::ImuAimEdit> aim_edit_of(const Jc2ImuAimSetArgs& a) {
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
WordResult<imu_words::ImuMouseEdit> mouse_edit_of(const Jc2ImuMouseSetArgs& a, bool quote_bad_number) {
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
}  // namespace

EditResult apply_gesture_options(protocol::jc2::ImuGestureConfig& r, const Jc2ImuChannelSetArgs& a) {
  return applied(r, gesture_edit_of(a));
}
EditResult apply_aim_options(protocol::jc2::ImuAimConfig& r, const Jc2ImuAimSetArgs& a) {
  return applied(r, aim_edit_of(a));
}
EditResult apply_mouse_options(protocol::jc2::ImuMouseConfig& r, const Jc2ImuMouseSetArgs& a, bool quote_bad_number) {
  return applied(r, mouse_edit_of(a, quote_bad_number));
}

// The settings of a `mapping set` record of either tree, for protocol::jc2::apply_mapping_settings.
protocol::jc2::MappingSettings mapping_settings_of(const Jc2MappingSetArgs& a) {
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
