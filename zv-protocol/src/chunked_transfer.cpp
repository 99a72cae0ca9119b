/*
 * Builds the parameters of chunked read and write requests and checks that the answer to a read
 * carries the chunk that was asked for.
 */
#include <zv/protocol/chunked_transfer.hpp>

#include <zv/core/bytes.hpp>

namespace zv::protocol::chunked_transfer {

// The casts keep the low 16 bits of offset and the low 8 of length, so callers stay within 65535
// and 255.
std::vector<std::uint8_t> read_params(std::size_t offset, std::size_t length) {
  core::ByteWriter w(3);
  w.u16_le(static_cast<std::uint16_t>(offset)).u8(static_cast<std::uint8_t>(length));
  return std::move(w).take();
}

std::vector<std::uint8_t> write_params(std::span<const std::uint8_t> blob, std::size_t offset, std::size_t length) {
  core::ByteWriter w(length + 2);
  w.u16_le(static_cast<std::uint16_t>(offset)).bytes(blob.subspan(offset, length));
  return std::move(w).take();
}

std::expected<std::span<const std::uint8_t>, Fault> chunk_data(std::span<const std::uint8_t> answer, std::size_t offset,
                                                               std::size_t length) {
  core::ByteReader r{answer};
  const std::size_t echo_offset = r.u16_le();
  const std::size_t echo_length = r.u8();
  if (r.failed()) return std::unexpected(Fault{.kind = Fault::Kind::short_chunk});
  // Bytes beyond length are tolerated. The span returned below points into answer, which must
  // outlive it.
  if (echo_offset != offset || echo_length != length || r.remaining() < length)
    return std::unexpected(Fault{.kind = Fault::Kind::bad_chunk, .offset = echo_offset, .length = echo_length});
  return r.bytes(length);
}

}  // namespace zv::protocol::chunked_transfer
