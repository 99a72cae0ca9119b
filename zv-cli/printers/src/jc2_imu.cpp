#include <zv/cli/printers/jc2_imu.hpp>

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::cli::commands::printers {

namespace pj = zv::protocol::jc2;
namespace out = zv::cli::app::output;

namespace {

using Row = std::pair<std::string_view, std::string>;

// A byte and its name: "2 (nspro)".
std::string numbered(std::uint8_t value, std::string_view name) { return fmt::format("{} ({})", value, name); }
std::string source_text(std::uint8_t side, std::uint8_t type, std::uint8_t id) {
  return fmt::format("side={} type={} id={}", side, type, id);
}
std::string invert_text(std::uint8_t flags) { return fmt::format("x={} y={}", (flags & 1) != 0, (flags & 2) != 0); }

// The labelled lines of each record, in the order both one-shot forms print them.
std::vector<Row> aim_rows(const ImuAimConfig& r) {
  return {{"Enabled", fmt::format("{}", r.enabled != 0)},
          {"Target", numbered(r.target_device, pj::imu_aim_target_name(r.target_device))},
          {"Mode", numbered(r.activation_mode, pj::imu_mode_name(r.activation_mode))},
          {"Source", source_text(r.source_side, r.source_type, r.source_id)},
          {"IMU side", numbered(r.imu_side, pj::imu_side_name(r.imu_side))},
          {"Scale", fmt::format("x={} y={} (sensitivity x={} y={})", r.scale_x, r.scale_y,
                                imu_aim_level_text(r.scale_x), imu_aim_level_text(r.scale_y))},
          {"Deadzone", fmt::format("{}%", r.deadzone_pct)},
          {"Anti-deadzone", fmt::format("{}", r.effective_anti_deadzone())},
          {"Invert", invert_text(r.flags)}};
}

std::vector<Row> mouse_rows(const ImuMouseConfig& r) {
  return {{"Enabled", fmt::format("{}", r.enabled != 0)},
          {"Mode", numbered(r.activation_mode, pj::imu_mode_name(r.activation_mode))},
          {"Source", source_text(r.source_side, r.source_type, r.source_id)},
          {"IMU side", numbered(r.imu_side, pj::imu_side_name(r.imu_side))},
          {"Sensitivity", pj::format_imu_mouse_sensitivity(r)},
          {"Invert", invert_text(r.flags)}};
}

std::vector<Row> gesture_rows(const ImuGestureConfig& r) {
  return {{"Channel", numbered(r.channel, pj::imu_channel_name(r.channel))},
          {"Legacy punch sensitivity", fmt::format("{}", r.legacy_punch_sensitivity)},
          {"Stab sensitivity", fmt::format("{}", r.stab_sensitivity)}};
}

// `ble jc2`: the labels padded to `width`, written plain.
void print_plain(std::span<const Row> rows, std::size_t width) {
  for (const auto& [label, value] : rows) out::write_line_stdout(fmt::format("{:<{}}: {}", label, width, value));
}

// `ondrel jc2`: a cyan title, then the labels indented and padded to `width`, dimmed.
void print_titled(std::string_view title, std::span<const Row> rows, std::size_t width) {
  out::write_line_stdout(out::cyan(title));
  for (const auto& [label, value] : rows) out::print_dim_str(fmt::format("  {:<{}}: {}", label, width, value));
}

}  // namespace

std::string imu_aim_level_text(std::int16_t scale) {
  auto level = pj::imu_aim_level_from_raw(static_cast<std::uint16_t>(scale));
  return level ? std::to_string(*level) : std::string("custom");
}

std::string imu_aim_enabled_line(const ImuAimConfig& r) {
  return fmt::format("JC2 IMU aim enabled: target={} mode={} imu={}", pj::imu_aim_target_name(r.target_device),
                     pj::imu_mode_name(r.activation_mode), pj::imu_side_name(r.imu_side));
}

std::string imu_mouse_enabled_line(const ImuMouseConfig& r) {
  return fmt::format("JC2 IMU mouse enabled: mode={} imu={} sensitivity={}", pj::imu_mode_name(r.activation_mode),
                     pj::imu_side_name(r.imu_side), pj::format_imu_mouse_sensitivity(r));
}

std::string imu_channel_set_line(const ImuGestureConfig& r) {
  return fmt::format("JC2 IMU channel set to {} ({})", r.channel, pj::imu_channel_name(r.channel));
}

void print_ble_jc2_imu_aim(bool json, const ImuAimConfig& r) {
  if (json) return out::print_json_value(r.to_json_value());
  print_plain(aim_rows(r), 8);
}

void print_ble_jc2_imu_mouse(bool json, const ImuMouseConfig& r) {
  if (json) return out::print_json_value(r.to_json_value());
  print_plain(mouse_rows(r), 11);
}

void print_ble_jc2_imu_gesture(bool json, const ImuGestureConfig& r) {
  if (json) return out::print_json_value(r.to_json_value());
  print_plain(gesture_rows(r), 24);
}

void print_usb_jc2_imu_aim(bool json, const ImuAimConfig& r) {
  if (json) return out::print_json_value(r.to_json_value());
  print_titled("JC2 IMU Aim:", aim_rows(r), 13);
}

void print_usb_jc2_imu_mouse(bool json, const ImuMouseConfig& r) {
  if (json) return out::print_json_value(r.to_json_value());
  print_titled("JC2 IMU Mouse:", mouse_rows(r), 13);
}

void print_usb_jc2_imu_gesture(bool json, const ImuGestureConfig& r) {
  if (json) return out::print_json_value(r.to_json_value());
  print_titled("JC2 IMU Gesture Channel:", gesture_rows(r), 24);
}

void print_session_imu_aim(const ImuAimConfig& r) {
  out::info(fmt::format("JC2 IMU aim enabled: {}", r.enabled != 0));
  out::print_dim_str(fmt::format("  target={} ({}) mode={} ({})", pj::imu_aim_target_name(r.target_device),
                                 r.target_device, pj::imu_mode_name(r.activation_mode), r.activation_mode));
  out::print_dim_str("  source: " + source_text(r.source_side, r.source_type, r.source_id));
  out::print_dim_str(
      fmt::format("  imu={} ({}) scale-x={} scale-y={} sensitivity-x={} sensitivity-y={} deadzone={}% anti-deadzone={}",
                  pj::imu_side_name(r.imu_side), r.imu_side, r.scale_x, r.scale_y, imu_aim_level_text(r.scale_x),
                  imu_aim_level_text(r.scale_y), r.deadzone_pct, r.effective_anti_deadzone()));
  out::print_dim_str(fmt::format("  invert-x={} invert-y={}", r.invert_x(), r.invert_y()));
}

void print_session_imu_mouse(const ImuMouseConfig& r) {
  out::info(fmt::format("JC2 IMU mouse enabled: {}", r.enabled != 0));
  out::print_dim_str(fmt::format("  mode={} ({}) source: {}", pj::imu_mode_name(r.activation_mode), r.activation_mode,
                                 source_text(r.source_side, r.source_type, r.source_id)));
  out::print_dim_str(fmt::format("  imu={} ({}) sensitivity={}", pj::imu_side_name(r.imu_side), r.imu_side,
                                 pj::format_imu_mouse_sensitivity(r)));
  out::print_dim_str(fmt::format("  invert-x={} invert-y={}", (r.flags & 1) != 0, (r.flags & 2) != 0));
}

void print_session_imu_gesture(bool json, const ImuGestureConfig& r) {
  if (json) return out::print_json_value(r.to_json_value());
  out::info(fmt::format("JC2 IMU channel: {} ({})", r.channel, pj::imu_channel_name(r.channel)));
  out::print_dim_str(fmt::format("  legacy_punch_sensitivity={}", r.legacy_punch_sensitivity));
  out::print_dim_str(fmt::format("  stab_sensitivity={}", r.stab_sensitivity));
}

}  // namespace zv::cli::commands::printers
