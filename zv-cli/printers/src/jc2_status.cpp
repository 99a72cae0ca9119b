#include <zv/cli/printers/jc2_status.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::cli::commands::printers {

namespace pj = zv::protocol::jc2;
namespace out = zv::cli::app::output;

namespace {

// The state number the one-shot text reports show: 0..7, else 255.
unsigned shown_state(const Jc2Status& s) {
  const auto b = static_cast<std::uint8_t>(s.state);
  return b <= 7 ? b : 255u;
}
std::string flag(bool b) { return b ? "true" : "false"; }
std::string connection_word(bool on) { return on ? "connected" : "not connected"; }
std::string side_text(bool connected, std::uint8_t battery, std::int8_t rssi, const std::array<std::uint8_t, 3>& c) {
  return fmt::format("{} battery={} rssi={} color=#{:02x}{:02x}{:02x}", connection_word(connected),
                     battery == 255 ? std::string("unknown") : fmt::format("{}%", battery),
                     rssi == 127 ? std::string("unknown") : fmt::format("{} dBm", rssi), c[0], c[1], c[2]);
}
std::string rgb(const std::array<std::uint8_t, 3>& c) { return fmt::format("[{},{},{}]", c[0], c[1], c[2]); }

}  // namespace

void print_ble_jc2_status(bool json, const Jc2Status& s) {
  if (json) {
    auto o = s.detail_json_value();
    o["ok"] = true;
    out::print_json_value(o);
    return;
  }
  out::success(fmt::format("JC2 state: {} ({}) left={} right={} passthrough={}", shown_state(s),
                           pj::state_display_name(static_cast<std::uint8_t>(shown_state(s))), flag(s.left_connected),
                           flag(s.right_connected), flag(s.passthrough_enabled)));
}

void print_ble_jc2_detail(bool json, const Jc2Status& s) {
  if (json) {
    out::print_json_value(s.detail_json_value());
    return;
  }
  out::write_line_stdout(fmt::format("State      : {} ({})", shown_state(s),
                                     pj::state_display_name(static_cast<std::uint8_t>(shown_state(s)))));
  out::write_line_stdout("Left  conn : " + flag(s.left_connected));
  out::write_line_stdout("Right conn : " + flag(s.right_connected));
  out::write_line_stdout(fmt::format("Left  batt : {}%", s.left_battery));
  out::write_line_stdout(fmt::format("Right batt : {}%", s.right_battery));
  out::write_line_stdout(fmt::format("Left  RSSI : {} dBm", s.left_rssi));
  out::write_line_stdout(fmt::format("Right RSSI : {} dBm", s.right_rssi));
  out::write_line_stdout("Left  RGB  : " + rgb(s.left_color));
  out::write_line_stdout("Right RGB  : " + rgb(s.right_color));
  out::write_line_stdout("Passthrough: " + flag(s.passthrough_enabled));
}

void print_usb_jc2_status(bool json, const Jc2Status& s, bool detail) {
  if (json) {
    // The record's own member order, not sorted.
    out::write_json_stdout(nlohmann::ordered_json::parse(s.serialize()).dump(2));
    return;
  }
  const auto state = pj::name(s.state);
  if (!detail) {
    out::write_line_stdout(out::cyan(fmt::format("JC2 State: {}", state)));
    out::print_dim_str("  Left  connected: " + flag(s.left_connected));
    out::print_dim_str("  Right connected: " + flag(s.right_connected));
    out::print_dim_str("  Passthrough    : " + flag(s.passthrough_enabled));
    return;
  }
  out::write_line_stdout(out::cyan("JC2 Detailed Status (14-byte snapshot):"));
  out::print_dim_str(fmt::format("  State        : {}", state));
  out::print_dim_str("  Left  conn   : " + flag(s.left_connected));
  out::print_dim_str("  Right conn   : " + flag(s.right_connected));
  out::print_dim_str(fmt::format("  Left  battery: {}%", s.left_battery));
  out::print_dim_str(fmt::format("  Right battery: {}%", s.right_battery));
  out::print_dim_str(fmt::format("  Left  RSSI   : {} dBm", s.left_rssi));
  out::print_dim_str(fmt::format("  Right RSSI   : {} dBm", s.right_rssi));
  out::print_dim_str("  Passthrough  : " + flag(s.passthrough_enabled));
}

std::string format_jc2_status(const Jc2Status& s) {
  return fmt::format(
      "JC2 detail: state={} ({})\n  Left  : {}\n  Right : {}\n  Passthrough: {}", pj::display_name(s.state),
      connection_label(s), side_text(s.left_connected, s.left_battery, s.left_rssi, s.left_color),
      side_text(s.right_connected, s.right_battery, s.right_rssi, s.right_color), flag(s.passthrough_enabled));
}

std::string format_jc2_state_line(const Jc2Status& s) {
  return fmt::format("state={} left={} right={} passthrough={}", pj::name(s.state), flag(s.left_connected),
                     flag(s.right_connected), flag(s.passthrough_enabled));
}

std::string connection_label(const Jc2Status& s) {
  return fmt::format("left={}, right={}", connection_word(s.left_connected), connection_word(s.right_connected));
}

std::string jc2_state_summary(const Jc2Status& s) {
  return fmt::format("JC2 state = {} ({})", pj::display_name(s.state), connection_label(s));
}

std::string jc2_status_detail(const Jc2Status& s) {
  return fmt::format("state={}, left={}, right={}, passthrough={}", pj::display_name(s.state),
                     connection_word(s.left_connected), connection_word(s.right_connected),
                     flag(s.passthrough_enabled));
}

}  // namespace zv::cli::commands::printers
