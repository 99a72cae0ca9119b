#pragma once
// The chunked transfers the Joy-Con 2 mapping table and the macros share, in the daemon's words:
// each request answered by an ACK whose status is checked, the faults worded as -32000 errors.

#include <cstdint>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/ble_daemon/rpc.hpp>
#include <zv/core/bytes.hpp>
#include <zv/protocol/chunked_transfer.hpp>

namespace zv::ble_daemon::methods::transfer {

using Ack = protocol::chunked_transfer::Reply;
// One request and its ACK of the same sub-command, whatever its status.
using Exchange = protocol::chunked_transfer::Exchange<rpc::RpcError>;

// One request whose non-zero status fails with "{failed}, status=0x{status:02x}".
asio::awaitable<std::expected<Ack, rpc::RpcError>> checked(const Exchange& exchange, std::uint8_t sub,
                                                           core::Bytes params, std::string failed);

struct ReadTexts {
  std::string failed;       // "... failed" of a chunk's status
  std::string short_chunk;  // a reply under 3 bytes
  std::string bad_chunk;    // "... offset={o} len={l}" follows
};
// `total` bytes in chunks of at most `chunk`.
asio::awaitable<std::expected<core::Bytes, rpc::RpcError>> read_chunks(const Exchange& exchange, std::uint8_t sub,
                                                                       std::size_t total, std::size_t chunk,
                                                                       const ReadTexts& texts);
// The blob in pieces of `chunk` bytes.
asio::awaitable<std::expected<void, rpc::RpcError>> write_chunks(const Exchange& exchange, std::uint8_t sub,
                                                                 const core::Bytes& blob, std::size_t chunk,
                                                                 std::string failed);

std::string hex2(std::uint8_t b);

}  // namespace zv::ble_daemon::methods::transfer
