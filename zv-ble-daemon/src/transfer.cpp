#include "transfer.hpp"

#include <algorithm>

#include <zv/core/hex.hpp>

namespace zv::ble_daemon::methods::transfer {

void put_u16(core::Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::uint16_t u16_le(const core::Bytes& b, std::size_t i) { return static_cast<std::uint16_t>(b[i] | (b[i + 1] << 8)); }

std::string hex2(std::uint8_t b) {
  const std::uint8_t one[1] = {b};
  return core::hex::encode(one);
}

asio::awaitable<std::expected<Ack, rpc::RpcError>> checked(const Exchange& exchange, std::uint8_t sub, core::Bytes params,
                                                           std::string failed) {
  auto ack = co_await exchange(sub, std::move(params));
  if (!ack) co_return ack;
  if (ack->status != 0) co_return std::unexpected(rpc::RpcError::make(-32000, failed + ", status=0x" + hex2(ack->status)));
  co_return ack;
}

asio::awaitable<std::expected<core::Bytes, rpc::RpcError>> read_chunks(const Exchange& exchange, std::uint8_t sub,
                                                                       std::size_t total, std::size_t chunk,
                                                                       const ReadTexts& texts) {
  core::Bytes blob(total, 0);
  for (std::size_t off = 0; off < total;) {
    const auto len = static_cast<std::uint8_t>(std::min(chunk, total - off));
    core::Bytes params;
    put_u16(params, static_cast<std::uint16_t>(off));
    params.push_back(len);
    auto ack = co_await checked(exchange, sub, std::move(params), texts.failed);
    if (!ack) co_return std::unexpected(ack.error());
    const auto& pl = ack->payload;
    if (pl.size() < 3) co_return std::unexpected(rpc::RpcError::make(-32000, texts.short_chunk));
    const std::uint16_t r_off = u16_le(pl, 0);
    const std::uint8_t r_len = pl[2];
    if (r_off != off || r_len != len || pl.size() < std::size_t{len} + 3)
      co_return std::unexpected(rpc::RpcError::make(
          -32000, texts.bad_chunk + " offset=" + std::to_string(r_off) + " len=" + std::to_string(r_len)));
    std::copy(pl.begin() + 3, pl.begin() + 3 + len, blob.begin() + static_cast<std::ptrdiff_t>(off));
    off += len;
  }
  co_return blob;
}

asio::awaitable<std::expected<void, rpc::RpcError>> write_chunks(const Exchange& exchange, std::uint8_t sub,
                                                                 const core::Bytes& blob, std::size_t chunk,
                                                                 std::string failed) {
  for (std::size_t off = 0; off < blob.size(); off += chunk) {
    const std::size_t len = std::min(chunk, blob.size() - off);
    core::Bytes params;
    put_u16(params, static_cast<std::uint16_t>(off));
    params.insert(params.end(), blob.begin() + static_cast<std::ptrdiff_t>(off),
                  blob.begin() + static_cast<std::ptrdiff_t>(off + len));
    auto ack = co_await checked(exchange, sub, std::move(params), failed);
    if (!ack) co_return std::unexpected(ack.error());
  }
  co_return std::expected<void, rpc::RpcError>{};
}

}  // namespace zv::ble_daemon::methods::transfer
