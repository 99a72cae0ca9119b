#pragma once
// The printers of the adapter's answers to the control queries: capabilities, device type and
// reboot, and of its reboot request. Each returns the text and prints nothing.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zv::protocol::ondrel_info {
struct OndrelCapabilitiesAck;
struct DeviceTypeReadAck;
struct OndrelRebootAck;
struct RebootReq;
struct StatusByteAck;
struct SessionKeyWriteAck;
}  // namespace zv::protocol::ondrel_info

namespace zv::cli::commands::printers {

using zv::protocol::ondrel_info::DeviceTypeReadAck;
using zv::protocol::ondrel_info::OndrelCapabilitiesAck;
using zv::protocol::ondrel_info::OndrelRebootAck;
using zv::protocol::ondrel_info::RebootReq;
using zv::protocol::ondrel_info::SessionKeyWriteAck;
using zv::protocol::ondrel_info::StatusByteAck;

// `ble control capabilities`: "BLE capabilities: proto={}..{} max_frame={} signal_mask=0x{:02x}
// log_ring={}", or the record's JSON form and "via": "ble".
std::string ble_capabilities_line(const OndrelCapabilitiesAck& c);
nlohmann::json ble_capabilities_json(const OndrelCapabilitiesAck& c);
// The session's `capabilities`: "Ondrel capabilities: proto=…" as above.
std::string session_capabilities_line(const OndrelCapabilitiesAck& c);
// The frame description: " (status=0x{:02x}, proto={}..{}, max_frame={}, signal_mask=0x{:02x}, log_ring={})".
std::string capabilities_detail(const OndrelCapabilitiesAck& c);

// `ble control mode`: "BLE mode: {}", or the record's JSON form and "via": "ble".
std::string ble_mode_line(const DeviceTypeReadAck& a);
nlohmann::json ble_mode_json(const DeviceTypeReadAck& a);
// The frame description: " (status=0x{:02x}, mode={})".
std::string device_type_detail(const DeviceTypeReadAck& a);

// The frame description: " (status=0x{:02x}, delay={}s)"; empty without the delay.
std::string reboot_ack_detail(const OndrelRebootAck& a);
// The frame description of the adapter's request: " (reason={}; auto-ack approved)", the reason
// "Unknown" when the request has none.
std::string reboot_req_detail(const std::optional<RebootReq>& r);

// The frame description of a status-only acknowledgement (device-type write, DFU, mapping
// write): " (status=0x{:02x})".
std::string status_byte_ack_detail(const StatusByteAck& a);
// The frame description of the handshake's acknowledgement: " (status=0x{:02x}, key=…)", the key
// masked.
std::string session_key_write_ack_detail(const SessionKeyWriteAck& a);

}  // namespace zv::cli::commands::printers
