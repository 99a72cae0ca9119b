#pragma once
// The printer of the Joy-Con 2 status (the QUERY_DETAIL reply): every text and JSON form a
// front-end shows of it. The one-shot `ble jc2` reports and the daemon's replies show the state
// by its number (a state above 7 as "UNKNOWN"); `ondrel jc2` prints the record's own JSON form;
// the session has its own texts.

#include <string>

namespace zv::protocol::jc2 {
struct Jc2Status;
}

namespace zv::cli::commands::printers {

using zv::protocol::jc2::Jc2Status;

// `ble jc2 status`: the detail object with "ok": true as pretty JSON, or the success line
// "JC2 state: {n} ({NAME}) left={} right={} passthrough={}" (a state above 7 shows as 255).
void print_ble_jc2_status(bool json, const Jc2Status& s);
// `ble jc2 detail`: the detail object as pretty JSON, or ten plain lines.
void print_ble_jc2_detail(bool json, const Jc2Status& s);
// `ondrel jc2 status` and `detail`: the record's JSON form (pretty, record order), or a cyan
// title and dimmed lines.
void print_usb_jc2_status(bool json, const Jc2Status& s, bool detail);

// The session's texts; each returns the text and prints nothing.
// "JC2 detail: state={NAME} ({links})\n  Left  : …\n  Right : …\n  Passthrough: {}".
std::string format_jc2_status(const Jc2Status& s);
// "state={Name} left={} right={} passthrough={}" with the mixed-case state name.
std::string format_jc2_state_line(const Jc2Status& s);
// "left={connected|not connected}, right=…".
std::string connection_label(const Jc2Status& s);
// "JC2 state = {NAME} ({links})".
std::string jc2_state_summary(const Jc2Status& s);
// The frame description's part of a QUERY_DETAIL acknowledgement:
// "state={NAME}, left={connected|not connected}, right=…, passthrough={true|false}".
std::string jc2_status_detail(const Jc2Status& s);

}  // namespace zv::cli::commands::printers
