#include <zv/cli/printers/ondrel_diagnostics.hpp>

#include <fmt/format.h>

#include <zv/core/terminal_text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/protocol/ondrel_diagnostics.hpp>

namespace zv::cli::commands::printers {

namespace oi = zv::protocol::ondrel_info;

namespace {

template <std::size_t N>
std::string_view legacy_pick(const std::string_view (&names)[N], unsigned v, std::string_view other) {
  return v < N ? names[v] : other;
}

}  // namespace

std::string diagnostic_event_detail(const oi::OndrelDiagnosticEvent& e) {
  return fmt::format(
      " (v={} severity={} domain={} code={} seq={} mode={} signal={} endpoint=0x{:02x} errno={} count={} uptime={}s "
      "flags={} arg0={} arg1={} arg2={} arg3={} source={} magic=0x{:02x} checksum={})",
      e.version, oi::diagnostic_severity_name(e.severity), oi::diagnostic_domain_name(e.domain),
      oi::diagnostic_code_name(e.domain, e.code), e.seq, oi::device_type_name(e.device_type),
      oi::diagnostic_signal_name(e.signal), e.endpoint, e.errno_value, e.count, e.uptime_secs,
      oi::diagnostic_flags_text(e.flags), e.args[0], e.args[1], e.args[2], e.args[3],
      oi::diagnostic_source_name(e.source), e.magic, e.checksum_ok() ? "ok" : "bad");
}

std::string legacy_usb_status_detail(const oi::LegacyUsbStatusEvent& e) {
  constexpr std::string_view states[] = {"OK", "ERROR"};
  constexpr std::string_view devices[] = {"unknown", "KBM", "NSPro", "Xbox360"};
  constexpr std::string_view signals[] = {"KBM Keyboard", "KBM Mouse",  "NSPro",        "Xbox360",
                                          "Fusion Mouse", "Fusion KBD", "Fusion NSPro", "Fusion Xbox360"};
  return fmt::format(
      " (legacy 0x90 disabled: state={} code={} device={} signal={} endpoint=0x{:02x} errno={} count={} uptime={}s; "
      "expect 0x92)",
      legacy_pick(states, e.state, "UNKNOWN"), oi::usb_error_name(e.code),
      legacy_pick(devices, e.device_type, "unknown"), legacy_pick(signals, e.signal, "unknown"), e.endpoint,
      e.errno_value, e.count, e.uptime_secs);
}

std::string diagnostic_log_ack_detail(const oi::OndrelDiagnosticLogAck& a) {
  return fmt::format(" (status=0x{:02x}, op={}, total={}, sent={}, start={})", a.status, oi::name(a.op), a.total,
                     a.sent, a.start);
}

std::string diagnostic_text_chunk_detail(const oi::OndrelDiagnosticTextChunk& c) {
  std::string lossy = core::from_utf8_lossy(c.text);
  std::string escaped;
  for (char ch : lossy) {
    if (ch == '\r')
      escaped += "\\r";
    else if (ch == '\n')
      escaped += "\\n";
    else
      escaped += ch;
  }
  const auto kept = core::take_chars(escaped, 80);
  const std::string_view flags = c.first() && c.last() ? "first|last"
                                 : c.first()           ? "first"
                                 : c.last()            ? "last"
                                                       : "none";
  // Other control characters of the adapter's text are escaped too, so none reaches the terminal.
  return fmt::format(" (seq={} offset={} flags={} len={} text=\"{}\")", c.seq, c.offset, flags, c.text.size(),
                     core::escape_controls(kept));
}

}  // namespace zv::cli::commands::printers
