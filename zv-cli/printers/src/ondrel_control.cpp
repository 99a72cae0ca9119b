#include <zv/cli/printers/ondrel_control.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/protocol/ondrel_info.hpp>

namespace zv::cli::commands::printers {

namespace oi = zv::protocol::ondrel_info;

namespace {

std::string capabilities_summary(const OndrelCapabilitiesAck& c) {
  return fmt::format("proto={}..{} max_frame={} signal_mask=0x{:02x} log_ring={}", c.min_protocol_version,
                     c.max_protocol_version, c.max_frame_size, c.signal_mask, c.log_ring_capacity);
}

nlohmann::json via_ble(nlohmann::json o) {
  o["via"] = "ble";
  return o;
}

}  // namespace

std::string ble_capabilities_line(const OndrelCapabilitiesAck& c) {
  return "BLE capabilities: " + capabilities_summary(c);
}

nlohmann::json ble_capabilities_json(const OndrelCapabilitiesAck& c) { return via_ble(c.to_json_value()); }

std::string session_capabilities_line(const OndrelCapabilitiesAck& c) {
  return "Ondrel capabilities: " + capabilities_summary(c);
}

std::string capabilities_detail(const OndrelCapabilitiesAck& c) {
  return fmt::format(" (status=0x{:02x}, proto={}..{}, max_frame={}, signal_mask=0x{:02x}, log_ring={})", c.status,
                     c.min_protocol_version, c.max_protocol_version, c.max_frame_size, c.signal_mask,
                     c.log_ring_capacity);
}

std::string ble_mode_line(const DeviceTypeReadAck& a) {
  return fmt::format("BLE mode: {}", oi::device_type_name(a.device_type));
}

nlohmann::json ble_mode_json(const DeviceTypeReadAck& a) { return via_ble(a.to_json_value()); }

std::string device_type_detail(const DeviceTypeReadAck& a) {
  return fmt::format(" (status=0x{:02x}, mode={})", a.status, oi::device_type_name(a.device_type));
}

std::string reboot_ack_detail(const OndrelRebootAck& a) {
  if (!a.delay) return {};
  return fmt::format(" (status=0x{:02x}, delay={}s)", a.status, *a.delay);
}

std::string reboot_req_detail(const std::optional<RebootReq>& r) {
  return fmt::format(" (reason={}; auto-ack approved)", r ? oi::name(r->reason) : std::string_view("Unknown"));
}

std::string status_byte_ack_detail(const StatusByteAck& a) { return fmt::format(" (status=0x{:02x})", a.status); }

std::string session_key_write_ack_detail(const SessionKeyWriteAck& a) {
  return fmt::format(" (status=0x{:02x}, key={})", a.status, std::string(2 * a.key.size(), '*'));
}

}  // namespace zv::cli::commands::printers
