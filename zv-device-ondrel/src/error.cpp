#include <zv/device_ondrel/error.hpp>

namespace zv::device_ondrel {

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
      return "device rejected request: " + std::string(protocol::ondrel_usb::name(nack_code)) + " - " + text;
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
    case Kind::MacroRejected: {
      constexpr char digits[] = "0123456789abcdef";
      return std::string("macro request rejected (status=0x") + digits[macro_status >> 4] + digits[macro_status & 15] +
             ")";
    }
  }
  return {};
}

}  // namespace zv::device_ondrel
