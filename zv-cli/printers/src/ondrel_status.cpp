#include <zv/cli/printers/ondrel_status.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/protocol/ondrel_info.hpp>

namespace zv::cli::commands::printers {

namespace oi = zv::protocol::ondrel_info;

namespace {

// "mode=kbm fw=1.12.3 ble_state=0x05 jc2_connected_count=2", the part both status lines share.
std::string status_summary(const OndrelStatusAck& s) {
  return fmt::format("mode={} fw={} ble_state=0x{:02x} jc2_connected_count={}", oi::device_type_name(s.device_type),
                     s.firmware_text(), s.ble_state, s.jc2_connected_count);
}

// The USB part's fields in payload order, each "{prefix}{name}={value}" joined by `sep`.
std::string usb_fields(const oi::UsbInputStatus& u, std::string_view prefix, std::string_view sep) {
  return fmt::format(
      "{0}ready={2}{1}{0}stage={3}{1}{0}flags=0x{4:02x}{1}{0}status={5}{1}{0}code={6}{1}signal={7}{1}"
      "endpoint=0x{8:02x}{1}errno={9}",
      prefix, sep, oi::usb_ready_name(u.ready), oi::usb_stage_name(u.stage), u.flags, oi::usb_status_name(u.status),
      oi::usb_error_name(u.code), oi::usb_signal_name(u.signal), u.endpoint, u.errno_value);
}

}  // namespace

std::string ble_status_line(const OndrelStatusAck& s) {
  std::string line = "BLE status: " + status_summary(s);
  if (s.usb) line += " " + usb_fields(*s.usb, "usb_", " ");
  return line;
}

nlohmann::json ble_status_json(const OndrelStatusAck& s) {
  auto o = s.to_json_value();
  o["via"] = "ble";
  return o;
}

std::vector<std::string> session_status_lines(const OndrelStatusAck& s) {
  std::vector<std::string> lines{"Ondrel status: " + status_summary(s)};
  if (s.usb) lines.push_back("Ondrel USB input: " + usb_fields(*s.usb, "", " "));
  return lines;
}

std::string status_detail(const OndrelStatusAck& s) {
  std::string out =
      fmt::format(" (status=0x{:02x}, mode={}, fw={}, ble_state=0x{:02x}, jc2={}", s.status,
                  oi::device_type_name(s.device_type), s.firmware_text(), s.ble_state, s.jc2_connected_count);
  if (s.usb) out += ", " + usb_fields(*s.usb, "usb_", ", ");
  return out + ")";
}

}  // namespace zv::cli::commands::printers
