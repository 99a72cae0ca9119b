#pragma once
// The printers of the adapter's diagnostics: the structured event, the legacy USB status event,
// the log acknowledgement and the text chunks, as a frame description shows them. Each returns
// the text and prints nothing; the JSON forms are the records' own.

#include <string>

namespace zv::protocol::ondrel_info {
struct OndrelDiagnosticEvent;
struct LegacyUsbStatusEvent;
struct OndrelDiagnosticLogAck;
struct OndrelDiagnosticTextChunk;
}  // namespace zv::protocol::ondrel_info

namespace zv::cli::commands::printers {

// " (v={} severity={} domain={} code={} seq={} mode={} signal={} endpoint=0x{:02x} errno={}
// count={} uptime={}s flags={} arg0={} arg1={} arg2={} arg3={} source={} magic=0x{:02x}
// checksum=ok|bad)".
std::string diagnostic_event_detail(const protocol::ondrel_info::OndrelDiagnosticEvent& e);
// " (legacy 0x90 disabled: state={} code={} device={} signal={} endpoint=0x{:02x} errno={}
// count={} uptime={}s; expect 0x92)", with the legacy event's own names ("ERROR", "NSPro",
// "Xbox360").
std::string legacy_usb_status_detail(const protocol::ondrel_info::LegacyUsbStatusEvent& e);
// " (status=0x{:02x}, op={}, total={}, sent={}, start={})".
std::string diagnostic_log_ack_detail(const protocol::ondrel_info::OndrelDiagnosticLogAck& a);
// " (seq={} offset={} flags=first|last|none len={} text=\"…\")": the text read as UTF-8, line
// breaks shown as \r and \n, cut to 80 characters, every other control character escaped.
std::string diagnostic_text_chunk_detail(const protocol::ondrel_info::OndrelDiagnosticTextChunk& c);

}  // namespace zv::cli::commands::printers
