#include <zv/device_ondrel/macro_transfer.hpp>

#include <algorithm>
#include <utility>

#include <zv/device_ondrel/operations.hpp>
#include <zv/protocol/ondrel_macro_action.hpp>

namespace zv::device_ondrel::macro_transfer {

namespace om = zv::protocol::ondrel_macro;
namespace ct = zv::protocol::chunked_transfer;

namespace {

std::uint8_t code(MacroSubCommand sub) { return std::to_underlying(sub); }

OndrelDeviceError fault(TransferFault f) {
  f.table = TransferFault::Table::macro;
  return OndrelDeviceError::transfer_fault(std::move(f));
}

// Each step of a chunked transfer as one macro request, whatever its status.
ct::Exchange<OndrelDeviceError> steps(client::Exchange& exchange, milliseconds limit) {
  return [&exchange, limit](std::uint8_t sub, std::vector<std::uint8_t> params) {
    return client::transfer_step(exchange, {.channel = client::Channel::macro, .code = sub, .params = std::move(params)},
                                 limit);
  };
}

// One request and the payload of an answer with status 0; another status is the refusal.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> ask(client::Exchange& exchange, MacroSubCommand sub,
                                                             std::vector<std::uint8_t> params, milliseconds limit) {
  auto reply = co_await client::macro(exchange, code(sub), std::move(params), limit);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  if (reply->status != 0) co_return std::unexpected(OndrelDeviceError::macro_rejected(reply->status));
  co_return std::move(reply->payload);
}

}  // namespace

asio::awaitable<DeviceResult<OndrelMacroV1Config>> read_macro_config(client::Exchange& exchange, milliseconds limit) {
  std::vector<std::uint8_t> none;
  auto record = co_await ask(exchange, MacroSubCommand::MACRO_INFO, std::move(none), limit);
  if (!record) co_return std::unexpected(std::move(record.error()));
  auto header = om::parse_macro_header(*record);
  if (!header)
    co_return std::unexpected(fault({.kind = TransferFault::Kind::info_unread, .cause = header.error().message()}));
  const std::size_t total = header->total_len;
  const std::size_t chunk = std::min<std::size_t>(header->max_chunk, chunk_limit);
  // No blob is longer than its largest form: a longer length is a faulty info, not hundreds of
  // chunk requests.
  if (total == 0 || total > om::macro_max_size || chunk == 0)
    co_return std::unexpected(fault({.kind = TransferFault::Kind::invalid_info,
                                     .total_len = total,
                                     .max_chunk = header->max_chunk,
                                     .chunk = chunk}));
  const auto transfer = steps(exchange, limit);
  auto blob = co_await ct::read_blob(transfer, code(MacroSubCommand::READ_MACRO_CHUNK), total, chunk);
  if (!blob)
    co_return std::unexpected(operations::transfer_error(TransferFault::Table::macro, std::move(blob.error())));
  auto config = OndrelMacroV1Config::parse(*blob);
  if (!config)
    co_return std::unexpected(fault({.kind = TransferFault::Kind::blob_unread, .cause = config.error().message()}));
  co_return std::move(*config);
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> write_macro_config(client::Exchange& exchange,
                                                                            const OndrelMacroV1Config& config,
                                                                            milliseconds limit, WritePieces pieces) {
  OndrelMacroV1Config copy = config;
  copy.finalize();
  if (auto valid = copy.validate(); !valid)
    co_return std::unexpected(
        OndrelDeviceError{.kind = OndrelDeviceError::Kind::FirmwareIncompatible, .text = valid.error().message()});
  std::size_t chunk = chunk_limit;
  if (pieces == WritePieces::adapter_max) {
    // The record need not decode: only its max_chunk byte counts here.
    constexpr std::size_t max_chunk_at = 20;
    std::vector<std::uint8_t> none;
    auto record = co_await client::macro(exchange, code(MacroSubCommand::MACRO_INFO), std::move(none), limit);
    if (!record) co_return std::unexpected(std::move(record.error()));
    if (record->status == 0 && record->payload.size() > max_chunk_at && record->payload[max_chunk_at] != 0)
      chunk = std::min<std::size_t>(record->payload[max_chunk_at], chunk_limit);
  }
  const auto blob = copy.to_bytes();
  const om::OndrelMacroWriteBegin begin{.total_len = static_cast<std::uint16_t>(blob.size()), .crc32 = copy.crc32};
  auto begun = co_await ask(exchange, MacroSubCommand::WRITE_MACRO_BEGIN, begin.to_bytes(), limit);
  if (!begun) co_return std::unexpected(std::move(begun.error()));
  const auto transfer = steps(exchange, limit);
  auto sent = co_await ct::write_blob(transfer, code(MacroSubCommand::WRITE_MACRO_CHUNK), blob, chunk);
  if (!sent)
    co_return std::unexpected(operations::transfer_error(TransferFault::Table::macro, std::move(sent.error())));
  std::vector<std::uint8_t> none;
  co_return co_await ask(exchange, MacroSubCommand::WRITE_MACRO_COMMIT, std::move(none), limit);
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> reset_macro_config(client::Exchange& exchange,
                                                                            milliseconds limit) {
  std::vector<std::uint8_t> none;
  co_return co_await ask(exchange, MacroSubCommand::RESET_MACRO, std::move(none), limit);
}

asio::awaitable<std::expected<std::optional<OndrelMacroV1Config>, StoreFailure>> store_macros(
    client::Exchange& exchange, const OndrelMacroV1Config& incoming, Store how, bool readback, milliseconds limit,
    WritePieces pieces) {
  OndrelMacroV1Config to_write = incoming;
  if (how == Store::merge) {
    auto current = co_await read_macro_config(exchange, limit);
    if (!current) co_return std::unexpected(StoreFailure{std::move(current.error()), {}});
    auto merged = om::merge_macro_configs(*current, incoming);
    if (!merged) co_return std::unexpected(StoreFailure{std::nullopt, std::move(merged.error())});
    to_write = std::move(*merged);
  }
  auto written = co_await write_macro_config(exchange, to_write, limit, pieces);
  if (!written) co_return std::unexpected(StoreFailure{std::move(written.error()), {}});
  if (!readback) co_return std::optional<OndrelMacroV1Config>{};
  auto back = co_await read_macro_config(exchange, limit);
  if (!back) co_return std::unexpected(StoreFailure{std::move(back.error()), {}});
  co_return std::optional<OndrelMacroV1Config>(std::move(*back));
}

}  // namespace zv::device_ondrel::macro_transfer
