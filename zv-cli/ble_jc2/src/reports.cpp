#include <zv/cli/ble_jc2/reports.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_jc2/shared.hpp>
#include <zv/cli/printers/jc2_family.hpp>
#include <zv/cli/printers/jc2_status.hpp>
#include <zv/core/json.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_grammar.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::cli::commands::ble::jc2 {
namespace pj = zv::protocol::jc2;
namespace out = zv::cli::output;
using nlohmann::json;

namespace {
// The caller has checked the length; a state above 7 stays, shown as "UNKNOWN".
pj::Jc2Status status_of(std::span<const std::uint8_t> payload) {
  return *pj::Jc2Status::parse(payload, pj::Jc2Status::UnknownState::keep);
}
}  // namespace

json status_payload_to_json(std::span<const std::uint8_t> p) { return status_of(p).detail_json_value(); }

void print_status_report(bool as_json, std::span<const std::uint8_t> payload) {
  printers::print_ble_jc2_status(as_json, status_of(payload));
}

void print_detail_report(bool as_json, std::span<const std::uint8_t> payload) {
  printers::print_ble_jc2_detail(as_json, status_of(payload));
}

std::expected<void, std::string> print_family_report(bool as_json, std::span<const std::uint8_t> payload) {
  auto families = pj::Jc2Families::parse(payload);
  if (!families) return std::unexpected(families.error().message());
  printers::print_ble_jc2_family(as_json, *families);
  return {};
}

MappingOptions mapping_options(const pj::Jc2MappingV7Config& t) {
  const auto level = [](std::uint8_t stored) -> unsigned {
    if (stored == 0) return 6;
    return stored <= 11 ? stored - 1u : 10u;
  };
  const std::uint8_t combo = t.reserved[2];
  const std::uint8_t haptic = t.reserved[3];
  return {level(t.reserved[0]), level(t.reserved[1]), combo == 0 ? 3u : (combo >= 2 && combo <= 6 ? combo - 1u : 5u),
          haptic == 1   ? "off"
          : haptic == 2 ? "short"
                        : "long"};
}

void print_mapping_v7(bool as_json, std::string_view action, const pj::Jc2MappingV7Config& t) {
  const auto o = mapping_options(t);
  if (as_json) {
    out::print_json_line(json{{"action", action},
                              {"imu_mouse_sensitivity", o.imu_mouse_sensitivity},
                              {"mapping", t.to_json_value()},
                              {"ok", true},
                              {"punch_combo_window_level", o.punch_combo_window_level},
                              {"punch_haptic", o.punch_haptic},
                              {"schema", "v0.07"},
                              {"stab_sensitivity", o.stab_sensitivity}});
    return;
  }
  out::info(
      fmt::format("JC2 Mapping v0.07: {} entries, {} bytes, crc=0x{:04x}, stab_sensitivity={}, "
                  "imu_mouse_sensitivity={}, punch_combo_window_level={}, punch_haptic={}",
                  t.entry_count, t.total_len, t.crc16, o.stab_sensitivity, o.imu_mouse_sensitivity,
                  o.punch_combo_window_level, o.punch_haptic));
  for (std::size_t i = 0; i < t.entries.size(); ++i)
    if (auto text = pj::describe_stick_direction_source(t.entries[i]))
      out::print_dim_str(fmt::format("  entry[{}]: {}", i, *text));
  out::write_json_stdout(t.write_json(true));
}

void print_legacy_mapping_write(bool as_json, std::string_view action, const pj::Jc2MappingConfig& r) {
  if (as_json) {
    out::print_json_line(json{{"action", action},
                              {"checksum", fmt::format("0x{:02x}", r.checksum)},
                              {"mapping", r.to_json_value()},
                              {"ok", true}});
    return;
  }
  out::success(fmt::format("JC2 mapping written via BLE (checksum=0x{:02x}).", r.checksum));
}

void print_read_mapping_result(bool as_json, std::string_view action, const pj::Jc2MappingConfig& r) {
  if (as_json) {
    out::print_json_line(json{{"action", action}, {"mapping", r.to_json_value()}, {"ok", true}});
    return;
  }
  out::print_json_value(r.to_json_value());
}

std::string format_pressed_buttons(std::uint32_t mask, std::uint8_t side) {
  const auto names = pj::button_names(side, mask);
  if (names.empty()) return "-";
  std::string text;
  for (auto n : names) {
    if (!text.empty()) text += ',';
    text += n;
  }
  return text;
}

std::string format_imu_aim_sensitivity(std::int16_t scale) {
  auto level = pj::imu_aim_level_from_raw(static_cast<std::uint16_t>(scale));
  return level ? std::to_string(*level) : std::string("custom");
}

namespace {
void print_pretty(const json& value) {
  // The writer of the value tree cannot fail: every value here is a number, text or boolean.
  out::print_json_value(value);
}
}  // namespace

void print_imu_aim_settings(bool as_json, const pj::ImuAimConfig& r) {
  if (as_json) return print_pretty(r.to_json_value());
  out::write_line_stdout(fmt::format("Enabled : {}", r.enabled != 0));
  out::write_line_stdout(fmt::format("Target  : {} ({})", r.target_device, imu_aim_target_name(r.target_device)));
  out::write_line_stdout(fmt::format("Mode    : {} ({})", r.activation_mode, imu_mode_name(r.activation_mode)));
  out::write_line_stdout(fmt::format("Source  : side={} type={} id={}", r.source_side, r.source_type, r.source_id));
  out::write_line_stdout(fmt::format("IMU side: {} ({})", r.imu_side, imu_side_name(r.imu_side)));
  out::write_line_stdout(fmt::format("Scale   : x={} y={} (sensitivity x={} y={})", r.scale_x, r.scale_y,
                                     format_imu_aim_sensitivity(r.scale_x), format_imu_aim_sensitivity(r.scale_y)));
  out::write_line_stdout(fmt::format("Deadzone: {}%", r.deadzone_pct));
  out::write_line_stdout(fmt::format("Anti-deadzone: {}", r.effective_anti_deadzone()));
  out::write_line_stdout(fmt::format("Invert  : x={} y={}", r.invert_x(), r.invert_y()));
}

void print_imu_mouse_settings(bool as_json, const pj::ImuMouseConfig& r) {
  if (as_json) return print_pretty(r.to_json_value());
  out::write_line_stdout(fmt::format("Enabled    : {}", r.enabled != 0));
  out::write_line_stdout(fmt::format("Mode       : {} ({})", r.activation_mode, imu_mode_name(r.activation_mode)));
  out::write_line_stdout(fmt::format("Source     : side={} type={} id={}", r.source_side, r.source_type, r.source_id));
  out::write_line_stdout(fmt::format("IMU side   : {} ({})", r.imu_side, imu_side_name(r.imu_side)));
  out::write_line_stdout(fmt::format("Sensitivity: {}", pj::format_imu_mouse_sensitivity(r)));
  out::write_line_stdout(fmt::format("Invert     : x={} y={}", (r.flags & 1) != 0, (r.flags & 2) != 0));
}

void print_imu_gesture_settings(bool as_json, pj::ImuGestureConfig r) {
  if (as_json) return print_pretty(r.to_json_value());
  out::write_line_stdout(fmt::format("Channel                 : {} ({})", r.channel, imu_channel_name(r.channel)));
  out::write_line_stdout(fmt::format("Legacy punch sensitivity: {}", r.legacy_punch_sensitivity));
  out::write_line_stdout(fmt::format("Stab sensitivity        : {}", r.stab_sensitivity));
}

}  // namespace zv::cli::commands::ble::jc2

namespace zv::cli::commands::ble::session {
namespace pj = zv::protocol::jc2;
namespace out = zv::cli::output;
using nlohmann::json;

std::optional<std::string> jc2_connected_side(const json& event) {
  if (!event.is_object()) return std::nullopt;
  auto ev = event.find("event");
  auto data = event.find("data");
  if (ev == event.end() || !ev->is_string() || *ev != "info_rx" || data == event.end() || !data->is_object())
    return std::nullopt;
  auto is_text = [&](const char* key, const char* value) {
    auto it = data->find(key);
    return it != data->end() && it->is_string() && *it == value;
  };
  if (!is_text("name", "jc2-connected") && !is_text("type", "0x8a")) return std::nullopt;
  auto side = data->find("side");
  return side != data->end() && side->is_string() ? side->get<std::string>() : std::string("unknown");
}

std::string_view connection_side_word(std::uint8_t byte) {
  switch (byte) {
    case 255:
      return "both";
    case 0:
      return "left";
    case 1:
      return "right";
    default:
      return "unknown";
  }
}

void print_imu_aim_settings(const pj::ImuAimConfig& r) {
  out::info(fmt::format("JC2 IMU aim enabled: {}", r.enabled != 0));
  out::print_dim_str(fmt::format("  target={} ({}) mode={} ({})", jc2::imu_aim_target_name(r.target_device),
                                 r.target_device, jc2::imu_mode_name(r.activation_mode), r.activation_mode));
  out::print_dim_str(fmt::format("  source: side={} type={} id={}", r.source_side, r.source_type, r.source_id));
  out::print_dim_str(fmt::format(
      "  imu={} ({}) scale-x={} scale-y={} sensitivity-x={} sensitivity-y={} deadzone={}% anti-deadzone={}",
      jc2::imu_side_name(r.imu_side), r.imu_side, r.scale_x, r.scale_y, jc2::format_imu_aim_sensitivity(r.scale_x),
      jc2::format_imu_aim_sensitivity(r.scale_y), r.deadzone_pct, r.effective_anti_deadzone()));
  out::print_dim_str(fmt::format("  invert-x={} invert-y={}", r.invert_x(), r.invert_y()));
}

void print_imu_mouse_settings(const pj::ImuMouseConfig& r) {
  out::info(fmt::format("JC2 IMU mouse enabled: {}", r.enabled != 0));
  out::print_dim_str(fmt::format("  mode={} ({}) source: side={} type={} id={}", jc2::imu_mode_name(r.activation_mode),
                                 r.activation_mode, r.source_side, r.source_type, r.source_id));
  out::print_dim_str(fmt::format("  imu={} ({}) sensitivity={}", jc2::imu_side_name(r.imu_side), r.imu_side,
                                 pj::format_imu_mouse_sensitivity(r)));
  out::print_dim_str(fmt::format("  invert-x={} invert-y={}", (r.flags & 1) != 0, (r.flags & 2) != 0));
}

void print_imu_gesture_settings(bool as_json, pj::ImuGestureConfig r) {
  if (as_json) {
    out::print_json_value(r.to_json_value());
    return;
  }
  out::info(fmt::format("JC2 IMU channel: {} ({})", r.channel, jc2::imu_channel_name(r.channel)));
  out::print_dim_str(fmt::format("  legacy_punch_sensitivity={}", r.legacy_punch_sensitivity));
  out::print_dim_str(fmt::format("  stab_sensitivity={}", r.stab_sensitivity));
}

}  // namespace zv::cli::commands::ble::session
