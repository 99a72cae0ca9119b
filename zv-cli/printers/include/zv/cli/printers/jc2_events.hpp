#pragma once
// The printers of the Joy-Con 2 messages on the INFO channel: the control acknowledgement and
// the link events, as a frame description shows them. Each returns the text and prints nothing;
// the JSON forms are the records' own.

#include <string>

namespace zv::protocol::ondrel_info {
struct Jc2ControlAck;
struct Jc2StateChanged;
struct Jc2Connected;
struct Jc2Disconnected;
}  // namespace zv::protocol::ondrel_info

namespace zv::cli::commands::printers {

// " (status=0x{:02x}, sub=0x{:02x})", and before the ")" what the sub-command answered with:
// ", state={NAME}", the status's ", state=…, left=…" or the families' ", left_family=…".
std::string jc2_control_ack_detail(const protocol::ondrel_info::Jc2ControlAck& a);
// " (state={NAME})".
std::string jc2_state_changed_detail(const protocol::ondrel_info::Jc2StateChanged& e);
// " (side={left|right|both|unknown})".
std::string jc2_connected_detail(const protocol::ondrel_info::Jc2Connected& e);
// " (side={}, reason=0x{:02x})".
std::string jc2_disconnected_detail(const protocol::ondrel_info::Jc2Disconnected& e);

}  // namespace zv::cli::commands::printers
