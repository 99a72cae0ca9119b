#include <zv/adapter_words/failures.hpp>

#include <utility>

#include <fmt/format.h>

#include <zv/protocol/ondrel_macro.hpp>

namespace zv::adapter_words {

using protocol::ondrel_macro::MacroSubCommand;

std::string exchange_failure(const device_ondrel::OndrelDeviceError& error, std::string_view timed_out, std::string_view closed) {
  using Kind = device_ondrel::OndrelDeviceError::Kind;
  switch (error.kind) {
    case Kind::Unsendable:
    case Kind::Link:
    case Kind::Host:
      return error.text;
    case Kind::Timeout:
      return std::string(timed_out);
    case Kind::Closed:
      return std::string(closed);
    default:
      return error.message();
  }
}

std::string transfer_text(const device_ondrel::TransferFault& f) {
  using K = device_ondrel::TransferFault::Kind;
  const std::string_view table = f.table == device_ondrel::TransferFault::Table::macro ? "Ondrel macro" : "JC2 mapping v7";
  switch (f.kind) {
    case K::info_unread:
      return "decode Ondrel macro info: " + f.cause;
    case K::blob_unread:
      return "decode Ondrel macro v1: " + f.cause;
    case K::invalid_info:
      return fmt::format("invalid {} info: total_len={} max_chunk={}", table, f.total_len, f.chunk);
    case K::bad_chunk:
      return fmt::format("bad {} chunk offset={} len={}", table, f.offset, f.length);
    case K::short_chunk:
      break;
  }
  return fmt::format("short {} chunk", table);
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
    default:
      return exchange(error, sent.last_request());
  }
}

}  // namespace zv::adapter_words
