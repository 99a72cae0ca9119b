/*
 * Words the failures of the adapter client's operations as the RPC errors clients see. worded
 * serves Joy-Con 2 requests and macro_worded serves macro transfers; both fall back on
 * exchange_text when the exchange itself failed. The RecordingExchange passed in must be the one
 * the failed operation ran on, because its last request decides which sub-command the text names.
 */
#include <zv/ble_daemon/transfer.hpp>

#include <utility>

#include <fmt/format.h>

#include <zv/ble_daemon/state.hpp>
#include <zv/core/hex.hpp>
#include <zv/adapter_words/failures.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/ondrel_macro.hpp>

namespace zv::ble_daemon::methods::transfer {

namespace dev = zv::device_ondrel;
using Sub = protocol::jc2::Jc2SubCommand;

namespace {

// What a reply that does not decode is called, by the request it answers (the v7 table is
// decoded once its last chunk is in).
constexpr std::pair<Sub, std::string_view> decode_words[] = {
    {Sub::MAPPING_V7_INFO, "decode mapping v7 info: "},
    {Sub::READ_MAPPING_V7_CHUNK, "decode mapping v7: "},
    {Sub::READ_MAPPING, "decode JC2 mapping: "},
};

}  // namespace

// A Joy-Con 2 request with code 5 and a 30 ms limit gives "timeout waiting for JC2 ACK (sub=0x05)
// after 30ms". An INFO request has no sub-command to show: "timeout waiting for
// DEVICE_TYPE_WRITE_ACK after 50ms".
std::string exchange_text(const dev::OndrelDeviceError& error, const dev::client::Request& request) {
  const bool jc2 = request.channel == dev::client::Channel::jc2;
  const bool macro = request.channel == dev::client::Channel::macro;
  // The trailing space belongs to the prefix, so that an empty one leaves "build packet: " without
  // a double space.
  const std::string_view what = jc2 ? "JC2 " : macro ? "Ondrel macro " : "";
  // The mode change is the daemon's one INFO request.
  const std::string ack = jc2 || macro ? fmt::format("{}ACK", what) : std::string("DEVICE_TYPE_WRITE_ACK");
  const std::string sub = jc2 || macro ? fmt::format(" (sub=0x{:02x})", request.code) : std::string();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(error.timeout).count();
  return zv::adapter_words::exchange_failure(error, fmt::format("timeout waiting for {}{} after {}ms", ack, sub, waited),
                                      "info_rx channel closed before " + ack, fmt::format("build {}packet: ", what),
                                      fmt::format("send {}info_tx: ", what));
}

rpc::RpcError worded(const dev::OndrelDeviceError& error, const dev::client::RecordingExchange& sent,
                     std::string_view refused) {
  // An operation of several steps stops at the one that failed, so the last code sent is the one
  // refused or not decoded.
  const std::uint8_t code = sent.last_code();
  switch (zv::adapter_words::operation_failure(error)) {
    case zv::adapter_words::OperationFailure::jc2_refused: {
      // Without the caller's own words the sub-command is named, as in "JC2 MAPPING_V7_INFO
      // failed, status=0x05"; a code without a name shows as "?".
      const std::string what = refused.empty()
                                   ? "JC2 " + std::string(protocol::jc2::sub_command_name(code).value_or("?")) + " failed"
                                   : std::string(refused);
      return rpc::RpcError::failed(what + ", status=0x" + hex2(static_cast<std::uint8_t>(error.jc2_reject)));
    }
    case zv::adapter_words::OperationFailure::jc2_undecoded:
      for (const auto& [sub, what] : decode_words)
        if (std::to_underlying(sub) == code) return rpc::RpcError::failed(std::string(what) + error.jc2.message());
      // A sub-command missing from the table gets the decoder's message without a prefix.
      return rpc::RpcError::failed(error.jc2.message());
    case zv::adapter_words::OperationFailure::transfer:
      return rpc::RpcError::failed(zv::adapter_words::transfer_text(error.transfer));
    case zv::adapter_words::OperationFailure::other:
      break;
  }
  return rpc::RpcError::failed(exchange_text(error, sent.last_request()));
}

namespace {

// A refused commit hides the status, since its fixed text already tells the client the cause.
// Refusals of other steps keep the status.
std::string macro_refusal(std::uint8_t sub, std::uint8_t status) {
  if (sub == std::to_underlying(protocol::ondrel_macro::MacroSubCommand::WRITE_MACRO_COMMIT))
    return "target_not_implemented: v0.12 firmware executes KBM macros only";
  return std::string(zv::adapter_words::macro_refused_text(sub)) + ", status=0x" + hex2(status);
}

}  // namespace

rpc::RpcError macro_worded(const dev::OndrelDeviceError& error, const dev::client::RecordingExchange& sent) {
  auto text = zv::adapter_words::macro_failure_text(error, sent, &exchange_text, &macro_refusal);
  // This kind means the configuration was refused before sending, so the client's parameters are
  // at fault and not the transfer.
  if (error.kind == dev::OndrelDeviceError::Kind::FirmwareIncompatible)
    return rpc::RpcError::invalid_params(std::move(text));
  return rpc::RpcError::failed(std::move(text));
}

// The lock is held for as long as the caller keeps the returned guard. A wait that ends without
// the lock gives the caller's `cancelled` text as the error.
asio::awaitable<std::expected<core::AsyncMutex::Guard, rpc::RpcError>> exchange_lock(const state::DaemonState& st,
                                                                                     std::string_view cancelled) {
  auto guard = co_await st.exchange_lock().lock();
  if (!guard) co_return std::unexpected(rpc::RpcError::failed(std::string(cancelled)));
  co_return std::move(*guard);
}

// Gives two digits without a prefix, so 5 becomes "05"; callers write the "0x" themselves.
std::string hex2(std::uint8_t b) {
  const std::uint8_t one[1] = {b};
  return core::hex::encode(one);
}

}  // namespace zv::ble_daemon::methods::transfer
