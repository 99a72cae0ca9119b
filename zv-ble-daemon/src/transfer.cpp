#include "transfer.hpp"

#include <utility>

#include <zv/core/hex.hpp>
#include <zv/device_ondrel/macro_transfer.hpp>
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

rpc::RpcError worded(const dev::OndrelDeviceError& error, const dev::client::RecordingExchange& sent,
                     std::string_view refused) {
  const std::uint8_t code = sent.last_code();
  switch (error.kind) {
    case dev::OndrelDeviceError::Kind::Jc2Rejected: {
      const std::string what = refused.empty()
                                   ? "JC2 " + std::string(protocol::jc2::sub_command_name(code).value_or("?")) + " failed"
                                   : std::string(refused);
      return rpc::RpcError::failed(what + ", status=0x" + hex2(static_cast<std::uint8_t>(error.jc2_reject)));
    }
    case dev::OndrelDeviceError::Kind::Jc2Protocol:
      for (const auto& [sub, what] : decode_words)
        if (std::to_underlying(sub) == code) return rpc::RpcError::failed(std::string(what) + error.jc2.message());
      return rpc::RpcError::failed(error.jc2.message());
    case dev::OndrelDeviceError::Kind::InfoParse:
      return rpc::RpcError::failed(error.text);
    default:
      return rpc::RpcError::failed(dev::client::text_of(error, sent, jc2_texts));
  }
}

namespace {

std::string macro_refusal(std::uint8_t sub, std::uint8_t status) {
  if (sub == std::to_underlying(protocol::ondrel_macro::MacroSubCommand::WRITE_MACRO_COMMIT))
    return "target_not_implemented: v0.12 firmware executes KBM macros only";
  return std::string(dev::macro_transfer::refused_text(sub)) + ", status=0x" + hex2(status);
}

}  // namespace

rpc::RpcError macro_worded(const dev::OndrelDeviceError& error, const dev::client::RecordingExchange& sent) {
  auto text = dev::macro_transfer::failure_text(error, sent, macro_texts, &macro_refusal);
  if (error.kind == dev::OndrelDeviceError::Kind::FirmwareIncompatible)
    return rpc::RpcError::invalid_params(std::move(text));
  return rpc::RpcError::failed(std::move(text));
}

std::string hex2(std::uint8_t b) {
  const std::uint8_t one[1] = {b};
  return core::hex::encode(one);
}

}  // namespace zv::ble_daemon::methods::transfer
