#pragma once
// The printer of the adapter's status (ONDREL_STATUS_ACK and ONDREL_USB_INPUT_READY): every
// text and JSON form a front-end shows of it. Each returns the text and prints nothing.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zv::protocol::ondrel_info {
struct OndrelStatusAck;
}

namespace zv::cli::commands::printers {

using zv::protocol::ondrel_info::OndrelStatusAck;

// `ble control status`: "BLE status: mode={} fw={} ble_state=0x{:02x} jc2_connected_count={}"
// and, with the USB part, " usb_ready={} usb_stage={} usb_flags=0x{:02x} usb_status={}
// usb_code={} signal={} endpoint=0x{:02x} errno={}".
std::string ble_status_line(const OndrelStatusAck& s);
// `ble control status --json`: the record's JSON form and "via": "ble".
nlohmann::json ble_status_json(const OndrelStatusAck& s);
// The local session's `status`: "Ondrel status: mode=… fw=… ble_state=0x.. jc2_connected_count=…"
// and, with the USB part, "Ondrel USB input: ready={} stage={} flags=0x{:02x} status={} code={}
// signal={} endpoint=0x{:02x} errno={}".
std::vector<std::string> session_status_lines(const OndrelStatusAck& s);
// The detail of a frame description: " (status=0x{:02x}, mode={}, fw={}, ble_state=0x{:02x},
// jc2={}" then, with the USB part, ", usb_ready={}, usb_stage={}, usb_flags=0x{:02x},
// usb_status={}, usb_code={}, signal={}, endpoint=0x{:02x}, errno={}", then ")".
std::string status_detail(const OndrelStatusAck& s);

}  // namespace zv::cli::commands::printers
