#include <zv/device_ondrel/error.hpp>

#include <fmt/format.h>

#include <zv/core/terminal_text.hpp>

namespace zv::device_ondrel {

std::string transfer_fault_text(const TransferFault& f, const TransferPhrasing& phrasing) {
  using K = TransferFault::Kind;
  const std::string_view table = f.table == TransferFault::Table::macro ? "Ondrel macro" : "JC2 mapping v7";
  switch (f.kind) {
    case K::invalid_info:
      return fmt::format("invalid {} info: total_len={} max_chunk={}", table, f.total_len, f.chunk);
    case K::short_chunk:
      return fmt::format("short {} chunk", table);
    case K::bad_chunk:
      return fmt::format("bad {} chunk{}offset={} len={}", table, phrasing.echo_separator, f.offset, f.length);
    case K::info_unread:
      return std::string(phrasing.info_unread) + f.cause;
    case K::blob_unread:
      return std::string(phrasing.blob_unread) + f.cause;
  }
  return {};
}

namespace {

// The words of the USB commands, which show the error as it is.
constexpr TransferPhrasing usb_phrasing{": ", "invalid Ondrel macro info: ", "invalid Ondrel macro config: "};

}  // namespace

std::string_view name(Jc2RejectCode code) {
  switch (code) {
    case Jc2RejectCode::ChecksumError: return "ChecksumError";
    case Jc2RejectCode::InvalidState: return "InvalidState";
    case Jc2RejectCode::MalformedPayload: return "MalformedPayload";
    case Jc2RejectCode::NotFound: return "NotFound";
    case Jc2RejectCode::VersionMismatch: return "VersionMismatch";
    case Jc2RejectCode::Busy: return "Busy";
    case Jc2RejectCode::NotSupported: return "NotSupported";
  }
  return "Unknown";
}

std::string OndrelDeviceError::message() const {
  switch (kind) {
    case Kind::Transport: return "transport error: " + backend.message();
    case Kind::Protocol: return "protocol error: " + frame.message();
    case Kind::InvalidStateTransition: return "invalid state transition: " + text + " -> " + text2;
    case Kind::NotReady: return "device not ready (state=" + text + ")";
    case Kind::Smp: return "smp error: " + text;
    case Kind::InfoParse: return "info parse error: " + text;
    case Kind::FirmwareIncompatible: return "firmware incompatible: " + text;
    case Kind::Rejected:
      // The adapter's own text: it may hold anything, line feeds and escape sequences too.
      return "device rejected request: " + std::string(protocol::ondrel_usb::name(nack_code)) + " - " +
             core::escape_controls(text);
    case Kind::Timeout: return "response timeout after " + protocol::jc2::format_duration(timeout);
    case Kind::Dfu: return "DFU error: " + text;
    case Kind::Jc2Protocol: return "JC2 protocol error: " + jc2.message();
    case Kind::Jc2Rejected: return "JC2 command rejected: " + std::string(name(jc2_reject));
    case Kind::Unsendable:
      return "request not sent: " + text;
    case Kind::Link:
      return "link error: " + text;
    case Kind::Closed:
      return "reply channel closed";
    case Kind::Cancelled:
      return "operation cancelled";
    case Kind::Transfer:
      return "info parse error: " + transfer_fault_text(transfer, usb_phrasing);
    case Kind::Host:
      return "link error: " + text;
    case Kind::MacroRejected:
      return fmt::format("macro request rejected (status=0x{:02x})", macro_status);
  }
  return {};
}

}  // namespace zv::device_ondrel
