#include <zv/cli/device_common/reports.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/core/json.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_grammar.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::cli::commands::device_common {
namespace pj = zv::protocol::jc2;
namespace out = zv::cli::app::output;
using nlohmann::json;

MappingOptions mapping_options(const pj::Jc2MappingV7Config& t) {
  return {t.imu_stab_sensitivity(), t.imu_mouse_sensitivity(), t.punch_combo_window_level(), t.punch_haptic()};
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

}  // namespace zv::cli::commands::device_common
