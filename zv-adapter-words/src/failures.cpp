#include <zv/adapter_words/failures.hpp>

#include <utility>

#include <fmt/format.h>

#include <zv/protocol/ondrel_macro.hpp>

namespace zv::adapter_words {
using device_ondrel::OndrelDeviceError;
using device_ondrel::TransferFault;
using device_ondrel::TransferPhrasing;
using device_ondrel::transfer_fault_text;

using protocol::ondrel_macro::MacroSubCommand;

std::string exchange_failure(const OndrelDeviceError& error, std::string_view timed_out, std::string_view closed,
                             std::string_view unsendable, std::string_view link) {
  using Kind = OndrelDeviceError::Kind;
  switch (error.kind) {
    case Kind::Unsendable:
      return std::string(unsendable) + error.text;
    case Kind::Link:
    case Kind::Host:
      return std::string(link) + error.text;
    case Kind::Timeout:
      return std::string(timed_out);
    case Kind::Closed:
      return std::string(closed);
    case Kind::Transport:
    case Kind::Protocol:
    case Kind::InvalidStateTransition:
    case Kind::NotReady:
    case Kind::Smp:
    case Kind::InfoParse:
    case Kind::FirmwareIncompatible:
    case Kind::Rejected:
    case Kind::Dfu:
    case Kind::Jc2Protocol:
    case Kind::Jc2Rejected:
    case Kind::MacroRejected:
    case Kind::Transfer:
    case Kind::Cancelled:
      break;
  }
  return error.message();
}

OperationFailure operation_failure(const OndrelDeviceError& error) {
  using Kind = OndrelDeviceError::Kind;
  switch (error.kind) {
    case Kind::Jc2Rejected:
      return OperationFailure::jc2_refused;
    case Kind::Jc2Protocol:
      return OperationFailure::jc2_undecoded;
    case Kind::Transfer:
      return OperationFailure::transfer;
    case Kind::Transport:
    case Kind::Protocol:
    case Kind::InvalidStateTransition:
    case Kind::NotReady:
    case Kind::Smp:
    case Kind::InfoParse:
    case Kind::FirmwareIncompatible:
    case Kind::Rejected:
    case Kind::Timeout:
    case Kind::Dfu:
    case Kind::Unsendable:
    case Kind::Link:
    case Kind::Closed:
    case Kind::MacroRejected:
    case Kind::Host:
    case Kind::Cancelled:
      break;
  }
  return OperationFailure::other;
}

std::string transfer_text(const TransferFault& f) {
  static constexpr TransferPhrasing ble{" ", "decode Ondrel macro info: ", "decode Ondrel macro v1: "};
  return transfer_fault_text(f, ble);
}

std::string_view macro_refused_text(std::uint8_t sub) {
  using S = MacroSubCommand;
  switch (static_cast<S>(sub)) {
    case S::MACRO_INFO:
      return "Ondrel macro info failed";
    case S::READ_MACRO_CHUNK:
      return "Ondrel macro read chunk failed";
    case S::WRITE_MACRO_BEGIN:
      return "Ondrel macro write begin failed";
    case S::WRITE_MACRO_CHUNK:
      return "Ondrel macro write chunk failed";
    case S::WRITE_MACRO_COMMIT:
      return "Ondrel macro commit failed";
    case S::RESET_MACRO:
      return "Ondrel macro reset failed";
  }
  return "Ondrel macro request failed";
}

std::string macro_status_text(std::uint8_t sub, std::uint8_t status) {
  const char* after = sub == std::to_underlying(MacroSubCommand::WRITE_MACRO_COMMIT)
                          ? "; target_not_implemented means v0.12 firmware executes KBM macros only"
                          : "";
  return fmt::format("{} (status=0x{:02x}){}", macro_refused_text(sub), status, after);
}

std::string macro_failure_text(const device_ondrel::OndrelDeviceError& error, const device_ondrel::client::RecordingExchange& sent,
                               ExchangeWords exchange, RefusalWords refused) {
  switch (error.kind) {
    case device_ondrel::OndrelDeviceError::Kind::MacroRejected:
      return refused(sent.last_code(), error.macro_status);
    case device_ondrel::OndrelDeviceError::Kind::Transfer:
      return transfer_text(error.transfer);
    case device_ondrel::OndrelDeviceError::Kind::FirmwareIncompatible:
      return "invalid Ondrel macro for v0.12 firmware: " + error.text;
    case OndrelDeviceError::Kind::Transport:
    case OndrelDeviceError::Kind::Protocol:
    case OndrelDeviceError::Kind::InvalidStateTransition:
    case OndrelDeviceError::Kind::NotReady:
    case OndrelDeviceError::Kind::Smp:
    case OndrelDeviceError::Kind::InfoParse:
    case OndrelDeviceError::Kind::Rejected:
    case OndrelDeviceError::Kind::Timeout:
    case OndrelDeviceError::Kind::Dfu:
    case OndrelDeviceError::Kind::Jc2Protocol:
    case OndrelDeviceError::Kind::Jc2Rejected:
    case OndrelDeviceError::Kind::Unsendable:
    case OndrelDeviceError::Kind::Link:
    case OndrelDeviceError::Kind::Closed:
    case OndrelDeviceError::Kind::Host:
    case OndrelDeviceError::Kind::Cancelled:
      break;
  }
  return exchange(error, sent.last_request());
}

}  // namespace zv::adapter_words
