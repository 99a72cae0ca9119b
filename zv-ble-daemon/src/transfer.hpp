#pragma once
// The chunked transfers the Joy-Con 2 mapping table and the macros share: a blob read in
// chunks of the adapter's size and written in pieces, each request answered by an ACK whose
// status is checked.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/ble_daemon/rpc.hpp>
#include <zv/core/bytes.hpp>

namespace zv::ble_daemon::methods::transfer {

struct Ack {
  std::uint8_t status = 0;
  core::Bytes payload;
};
// One request and its ACK of the same sub-command, whatever its status.
using Exchange = std::function<asio::awaitable<std::expected<Ack, rpc::RpcError>>(std::uint8_t sub, core::Bytes params)>;

// One request whose non-zero status fails with "{failed}, status=0x{status:02x}".
asio::awaitable<std::expected<Ack, rpc::RpcError>> checked(const Exchange& exchange, std::uint8_t sub, core::Bytes params,
                                                           std::string failed);

struct ReadTexts {
  std::string failed;       // "... failed" of a chunk's status
  std::string short_chunk;  // a reply under 3 bytes
  std::string bad_chunk;    // "... offset={o} len={l}" follows
};
// `total` bytes in chunks of at most `chunk`: [offset u16][len u8] answered by
// [offset u16][len u8][data].
asio::awaitable<std::expected<core::Bytes, rpc::RpcError>> read_chunks(const Exchange& exchange, std::uint8_t sub,
                                                                       std::size_t total, std::size_t chunk,
                                                                       const ReadTexts& texts);
// The blob in pieces of `chunk` bytes: [offset u16][piece].
asio::awaitable<std::expected<void, rpc::RpcError>> write_chunks(const Exchange& exchange, std::uint8_t sub,
                                                                 const core::Bytes& blob, std::size_t chunk,
                                                                 std::string failed);

void put_u16(core::Bytes& b, std::uint16_t v);
std::uint16_t u16_le(const core::Bytes& b, std::size_t i);
std::string hex2(std::uint8_t b);

}  // namespace zv::ble_daemon::methods::transfer
