#include "transfer.hpp"

#include <zv/core/hex.hpp>

namespace zv::ble_daemon::methods::transfer {

namespace ct = zv::protocol::chunked_transfer;

namespace {

rpc::RpcError worded(ct::Failure<rpc::RpcError> failure, const ReadTexts& texts) {
  if (auto* carrier = std::get_if<rpc::RpcError>(&failure)) return std::move(*carrier);
  const auto& f = std::get<ct::Fault>(failure);
  switch (f.kind) {
    case ct::Fault::Kind::refused:
      return rpc::RpcError::make(-32000, texts.failed + ", status=0x" + hex2(f.status));
    case ct::Fault::Kind::short_chunk:
      return rpc::RpcError::make(-32000, texts.short_chunk);
    case ct::Fault::Kind::bad_chunk:
      return rpc::RpcError::make(
          -32000, texts.bad_chunk + " offset=" + std::to_string(f.offset) + " len=" + std::to_string(f.length));
  }
  return rpc::RpcError::make(-32000, texts.failed);
}

}  // namespace

std::string hex2(std::uint8_t b) {
  const std::uint8_t one[1] = {b};
  return core::hex::encode(one);
}

asio::awaitable<std::expected<Ack, rpc::RpcError>> checked(const Exchange& exchange, std::uint8_t sub,
                                                           core::Bytes params, std::string failed) {
  auto ack = co_await ct::checked(exchange, sub, std::move(params));
  if (!ack) co_return std::unexpected(worded(std::move(ack.error()), {.failed = std::move(failed)}));
  co_return std::move(*ack);
}

asio::awaitable<std::expected<core::Bytes, rpc::RpcError>> read_chunks(const Exchange& exchange, std::uint8_t sub,
                                                                       std::size_t total, std::size_t chunk,
                                                                       const ReadTexts& texts) {
  auto blob = co_await ct::read_blob(exchange, sub, total, chunk);
  if (!blob) co_return std::unexpected(worded(std::move(blob.error()), texts));
  co_return std::move(*blob);
}

asio::awaitable<std::expected<void, rpc::RpcError>> write_chunks(const Exchange& exchange, std::uint8_t sub,
                                                                 const core::Bytes& blob, std::size_t chunk,
                                                                 std::string failed) {
  auto done = co_await ct::write_blob(exchange, sub, blob, chunk);
  if (!done) co_return std::unexpected(worded(std::move(done.error()), {.failed = std::move(failed)}));
  co_return std::expected<void, rpc::RpcError>{};
}

}  // namespace zv::ble_daemon::methods::transfer
