#include <zv/cli/ble_session/catalogue.hpp>

#include <fmt/format.h>

#include <zv/cli/printers/ondrel_diagnostics.hpp>
#include <zv/cli/printers/ondrel_status.hpp>
#include <zv/protocol/ondrel_diagnostics.hpp>

// The adapter's diagnostic payloads: status (v1 and v2), the structured diagnostic event, the
// legacy USB status event, the diagnostic log acknowledgement and the text chunks. Each detail
// is empty or starts with a blank; a wrong length is reported in the detail itself.

namespace zv::cli::commands::ble::session {

namespace oi = zv::protocol::ondrel_info;

std::string status_detail(std::span<const std::uint8_t> p) {
  auto status = oi::OndrelStatusAck::parse(p);
  return status ? printers::status_detail(*status) : std::string();
}

std::string diagnostic_event_detail(std::span<const std::uint8_t> p) {
  auto e = oi::OndrelDiagnosticEvent::parse(p);
  if (!e)
    return fmt::format(" (invalid diag-v2 payload len={}, expected={})", p.size(), oi::OndrelDiagnosticEvent::size);
  return printers::diagnostic_event_detail(*e);
}

std::string legacy_usb_status_detail(std::span<const std::uint8_t> p) {
  auto e = oi::LegacyUsbStatusEvent::parse(p);
  if (!e) return fmt::format(" (legacy 0x90 disabled, invalid payload len={}, expected=13)", p.size());
  return printers::legacy_usb_status_detail(*e);
}

std::string diagnostic_log_ack_detail(std::span<const std::uint8_t> p) {
  auto a = oi::OndrelDiagnosticLogAck::parse(p);
  if (!a) return fmt::format(" (invalid diag-log-ack payload len={}, expected={})", p.size(), 8);
  return printers::diagnostic_log_ack_detail(*a);
}

std::string diagnostic_text_chunk_detail(std::span<const std::uint8_t> p) {
  auto c = oi::OndrelDiagnosticTextChunk::parse(p);
  if (!c) return fmt::format(" (invalid diag-text chunk len={}, min={})", p.size(), 8);
  return printers::diagnostic_text_chunk_detail(*c);
}

}  // namespace zv::cli::commands::ble::session
