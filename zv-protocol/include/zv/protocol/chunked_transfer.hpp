#pragma once
// The chunked transfer the adapter moves its tables with (the Joy-Con 2 mapping table, the macro
// blob), whatever carries the requests. A read asks for each piece as [offset u16][length u8]
// and takes the answer [offset u16][length u8][data], whose echo must be the piece asked for; a
// write sends each piece as [offset u16][data]. One request at a time, in order; nothing is
// retried, and the first failure ends the transfer.
//
// The carrier is an exchange: one request of a sub-command and the adapter's answer to it,
// whatever its status. Its own failures (a timeout, a lost link) come back untouched as `E`;
// the transfer's own are a `Fault`. The caller words both.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

namespace zv::protocol::chunked_transfer {

// The largest piece the adapter takes in one request, both ways, whichever table (the v7
// mapping table, the macro blob); an adapter may name a smaller one in its info reply.
inline constexpr std::size_t chunk_limit = 96;

// The adapter's answer to one request; a status other than 0 is its refusal.
struct Reply {
  std::uint8_t status = 0;
  std::vector<std::uint8_t> payload;
  bool operator==(const Reply&) const = default;
};

struct Fault {
  enum class Kind : std::uint8_t {
    refused,      // the adapter answered `sub` with the non-zero `status`
    short_chunk,  // a read answer of fewer than 3 bytes
    bad_chunk,    // a read answer that echoes another piece than asked for, or holds fewer data
                  // bytes than asked for
  };
  Kind kind{};
  std::uint8_t sub = 0;     // refused
  std::uint8_t status = 0;  // refused
  std::size_t offset = 0;   // bad_chunk: the offset and length the answer echoed
  std::size_t length = 0;
  bool operator==(const Fault&) const = default;
};

template <class E>
using Failure = std::variant<E, Fault>;
template <class E>
using Exchange =
    std::function<asio::awaitable<std::expected<Reply, E>>(std::uint8_t sub, std::vector<std::uint8_t> params)>;

// [offset u16 LE][length u8].
std::vector<std::uint8_t> read_params(std::size_t offset, std::size_t length);
// [offset u16 LE][blob[offset, offset + length)].
std::vector<std::uint8_t> write_params(std::span<const std::uint8_t> blob, std::size_t offset, std::size_t length);
// The data of a read answer to the piece (`offset`, `length`): its first `length` data bytes.
std::expected<std::span<const std::uint8_t>, Fault> chunk_data(std::span<const std::uint8_t> answer, std::size_t offset,
                                                               std::size_t length);

// One request; a non-zero status is the refused fault.
template <class E>
asio::awaitable<std::expected<Reply, Failure<E>>> checked(const Exchange<E>& exchange, std::uint8_t sub,
                                                          std::vector<std::uint8_t> params) {
  auto reply = co_await exchange(sub, std::move(params));
  if (!reply) co_return std::unexpected(Failure<E>(std::in_place_index<0>, std::move(reply.error())));
  if (reply->status != 0)
    co_return std::unexpected(Failure<E>(Fault{.kind = Fault::Kind::refused, .sub = sub, .status = reply->status}));
  co_return std::move(*reply);
}

// `total` bytes read with `sub` in pieces of at most `chunk` bytes (taken as 1 to 255).
template <class E>
asio::awaitable<std::expected<std::vector<std::uint8_t>, Failure<E>>> read_blob(const Exchange<E>& exchange,
                                                                                std::uint8_t sub, std::size_t total,
                                                                                std::size_t chunk) {
  chunk = std::clamp<std::size_t>(chunk, 1, 255);
  std::vector<std::uint8_t> blob(total, 0);
  for (std::size_t offset = 0; offset < total;) {
    const std::size_t length = std::min(chunk, total - offset);
    auto reply = co_await checked(exchange, sub, read_params(offset, length));
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    auto data = chunk_data(reply->payload, offset, length);
    if (!data) co_return std::unexpected(Failure<E>(data.error()));
    std::copy(data->begin(), data->end(), blob.begin() + static_cast<std::ptrdiff_t>(offset));
    offset += length;
  }
  co_return blob;
}

// `blob` written with `sub` in pieces of `chunk` bytes (at least 1); the caller keeps it alive
// until the transfer ends.
template <class E>
asio::awaitable<std::expected<void, Failure<E>>> write_blob(const Exchange<E>& exchange, std::uint8_t sub,
                                                            std::span<const std::uint8_t> blob, std::size_t chunk) {
  chunk = std::max<std::size_t>(chunk, 1);
  for (std::size_t offset = 0; offset < blob.size(); offset += chunk) {
    auto sent = co_await checked(exchange, sub, write_params(blob, offset, std::min(chunk, blob.size() - offset)));
    if (!sent) co_return std::unexpected(std::move(sent.error()));
  }
  co_return std::expected<void, Failure<E>>{};
}

}  // namespace zv::protocol::chunked_transfer
