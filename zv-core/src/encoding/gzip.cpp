/*
 * Packs bytes into a single gzip member and unpacks one again, with zlib doing only the raw
 * deflate work. The member header is parsed and the trailer written and checked here, because raw
 * mode leaves both to the caller. Both directions run zlib over a fixed output chunk and append it
 * to a growing vector, feeding input in slices that fit zlib's counter. Failures come back as
 * error values, and each exit after a successful init ends the zlib stream first.
 */
#include <zv/core/gzip.hpp>

#include <zlib.h>

#include <fmt/format.h>

#include <zv/core/bytes.hpp>
#include <zv/core/crc.hpp>

namespace zv::core::gzip {
namespace {

constexpr std::size_t chunk_size = 32 * 1024;
// Counts the bytes before the terminating zero, so a field of exactly 65535 bytes still passes.
constexpr std::size_t max_header_field = 65535;
constexpr int raw_window_bits = -15;  // negative: raw deflate, no zlib wrapper
constexpr std::uint8_t flag_hcrc = 0x02;
constexpr std::uint8_t flag_extra = 0x04;
constexpr std::uint8_t flag_name = 0x08;
constexpr std::uint8_t flag_comment = 0x10;
// A header with one of these three top bits set is refused. Bit 0x01 is accepted and has no effect
// on parsing.
constexpr std::uint8_t flag_reserved = 0xe0;

std::unexpected<GzipError> fail(GzipError::Kind kind) { return std::unexpected(GzipError{kind, {}, 0}); }

std::string zlib_message(const z_stream& z, int rc) {
  if (z.msg != nullptr) return z.msg;
  return fmt::format("zlib error {}", rc);
}

// Skips a zero-terminated header field starting at pos.
std::expected<std::size_t, GzipError> skip_zero_terminated(std::span<const std::uint8_t> in,
                                                           std::size_t pos) {
  for (std::size_t i = pos; i < in.size(); ++i) {
    if (in[i] == 0) {
      // The limit is tested only once a terminator turns up, so an endless field is reported as
      // unexpected end of file, whatever its length.
      if (i - pos > max_header_field) return fail(GzipError::Kind::header_field_too_long);
      return i + 1;
    }
  }
  return fail(GzipError::Kind::unexpected_eof);
}

// Length of the member header at the start of `in`.
std::expected<std::size_t, GzipError> parse_header(std::span<const std::uint8_t> in) {
  // Ten bytes is the fixed part of the header. The checks below index into it without further
  // bounds tests.
  if (in.size() < 10) return fail(GzipError::Kind::unexpected_eof);
  if (in[0] != 0x1f || in[1] != 0x8b || in[2] != 8 || (in[3] & flag_reserved) != 0) {
    return fail(GzipError::Kind::invalid_header);
  }
  const std::uint8_t flags = in[3];
  std::size_t pos = 10;
  // The optional fields must be walked in this order, extra, name, comment, header checksum, since
  // each one starts where the previous one ended.
  if (flags & flag_extra) {
    ByteReader r{in.subspan(pos)};
    const std::uint16_t len = r.u16_le();
    r.skip(len);
    // One test covers both reads, the length and the skipped payload. Past this point the field is
    // known to lie inside the input.
    if (r.failed()) return fail(GzipError::Kind::unexpected_eof);
    // The two length bytes count as well: a 5-byte extra field moves pos from 10 to 17.
    pos += 2 + std::size_t{len};
  }
  if (flags & flag_name) {
    auto next = skip_zero_terminated(in, pos);
    if (!next) return std::unexpected(next.error());
    pos = *next;
  }
  if (flags & flag_comment) {
    auto next = skip_zero_terminated(in, pos);
    if (!next) return std::unexpected(next.error());
    pos = *next;
  }
  if (flags & flag_hcrc) {
    // Every step above leaves pos at or below in.size(), so this subtraction can't wrap.
    if (in.size() - pos < 2) return fail(GzipError::Kind::unexpected_eof);
    // The header checksum is the low half of the CRC-32 over all header bytes before it, so it has
    // to be taken before pos moves on.
    const auto expected = static_cast<std::uint16_t>(crc::crc32(in.first(pos)) & 0xffff);
    const auto stored = static_cast<std::uint16_t>(in[pos] | in[pos + 1] << 8);
    if (stored != expected) return fail(GzipError::Kind::checksum_mismatch);
    pos += 2;
  }
  return pos;
}

}  // namespace

std::string message(const GzipError& e) {
  switch (e.kind) {
    case GzipError::Kind::invalid_header: return "invalid gzip header";
    case GzipError::Kind::header_field_too_long: return "gzip header field too long";
    case GzipError::Kind::corrupt_deflate: return "corrupt deflate stream";
    case GzipError::Kind::checksum_mismatch:
      return "corrupt gzip stream does not have a matching checksum";
    case GzipError::Kind::unexpected_eof: return "unexpected end of file";
    // The limit member is filled in only for this kind, and detail only for compressor_failed,
    // which decompress also uses when zlib can't start or runs out of memory.
    case GzipError::Kind::output_too_large:
      return fmt::format("decompressed data exceeds {} bytes", e.limit);
    case GzipError::Kind::compressor_failed: return e.detail;
  }
  return "gzip error";
}

std::expected<std::vector<std::uint8_t>, GzipError> compress(std::span<const std::uint8_t> data,
                                                             int level, const Header& header) {
  z_stream z{};
  int rc = deflateInit2(&z, level, Z_DEFLATED, raw_window_bits, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) {
    return std::unexpected(GzipError{GzipError::Kind::compressor_failed, zlib_message(z, rc), 0});
  }
  // The given header bytes go out unchanged, and the deflate data follows directly after them.
  std::vector<std::uint8_t> out(header.begin(), header.end());
  std::vector<std::uint8_t> buf(chunk_size);
  std::size_t offered = 0;
  // The body runs at least once, so empty data still gets a Z_FINISH call and yields a complete,
  // empty deflate stream.
  do {
    // zlib counts in uInt; hand over at most 1 GiB at a time.
    if (z.avail_in == 0 && offered < data.size()) {
      const std::size_t n = std::min<std::size_t>(data.size() - offered, 1u << 30);
      z.next_in = const_cast<Bytef*>(data.data() + offered);
      z.avail_in = static_cast<uInt>(n);
      offered += n;
    }
    // True from the moment the last slice is handed over, even while zlib still holds unread
    // input. It stays true afterwards, as zlib requires once Z_FINISH has been used.
    const int flush = offered == data.size() ? Z_FINISH : Z_NO_FLUSH;
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    rc = deflate(&z, flush);
    // Z_BUF_ERROR only means that this call could make no progress. It isn't fatal, and the loop
    // goes on with a fresh output buffer.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      std::string msg = zlib_message(z, rc);
      deflateEnd(&z);
      return std::unexpected(GzipError{GzipError::Kind::compressor_failed, std::move(msg), 0});
    }
    out.insert(out.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
  } while (rc != Z_STREAM_END);
  deflateEnd(&z);

  ByteWriter trailer{8};
  // Both values describe the uncompressed data. The size is kept modulo 2^32, so 5 GiB of input is
  // recorded as 1 GiB.
  trailer.u32_le(crc::crc32(data)).u32_le(static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), trailer.view().begin(), trailer.view().end());
  return out;
}

std::expected<std::vector<std::uint8_t>, GzipError> decompress(std::span<const std::uint8_t> data,
                                                               std::size_t max_output) {
  const auto header_len = parse_header(data);
  if (!header_len) return std::unexpected(header_len.error());

  z_stream z{};
  if (const int rc = inflateInit2(&z, raw_window_bits); rc != Z_OK) {
    return std::unexpected(GzipError{GzipError::Kind::compressor_failed, zlib_message(z, rc), 0});
  }
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buf(chunk_size);
  std::size_t offered = *header_len;
  int rc = Z_OK;
  for (;;) {
    if (z.avail_in == 0 && offered < data.size()) {
      const std::size_t n = std::min<std::size_t>(data.size() - offered, 1u << 30);
      z.next_in = const_cast<Bytef*>(data.data() + offered);
      z.avail_in = static_cast<uInt>(n);
      offered += n;
    }
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = buf.size() - z.avail_out;
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR) {
      inflateEnd(&z);
      return fail(GzipError::Kind::corrupt_deflate);
    }
    if (rc == Z_MEM_ERROR) {
      std::string msg = zlib_message(z, rc);
      inflateEnd(&z);
      return std::unexpected(GzipError{GzipError::Kind::compressor_failed, std::move(msg), 0});
    }
    // Compares against the room left instead of adding sizes, which could overflow. With a limit
    // of 100000 and 98304 bytes stored, 1696 more are accepted and 1697 are refused. Testing
    // before the insert keeps out from growing past the limit, and output of exactly max_output
    // bytes is allowed.
    if (produced > max_output - std::min(max_output, out.size())) {
      inflateEnd(&z);
      return std::unexpected(GzipError{GzipError::Kind::output_too_large, {}, max_output});
    }
    out.insert(out.end(), buf.data(), buf.data() + produced);
    if (rc == Z_STREAM_END) break;
    // No progress possible: all input used and the stream is not finished.
    if (rc == Z_BUF_ERROR || (z.avail_in == 0 && offered == data.size() && produced == 0)) {
      inflateEnd(&z);
      return fail(GzipError::Kind::unexpected_eof);
    }
  }
  // Inflate stops at the end of the deflate data and leaves the rest unread. With 100 bytes
  // offered and 8 left over, the trailer starts at 92. This must be worked out from z.avail_in of
  // the last inflate call.
  const std::size_t deflate_end = offered - z.avail_in;
  inflateEnd(&z);

  ByteReader trailer{data.subspan(deflate_end)};
  const std::uint32_t stored_crc = trailer.u32_le();
  const std::uint32_t stored_size = trailer.u32_le();
  // Bytes after the eight trailer bytes are not examined.
  if (trailer.failed()) return fail(GzipError::Kind::unexpected_eof);
  // The size is cut to 32 bits to match how compress stores it.
  if (stored_crc != crc::crc32(out) || stored_size != static_cast<std::uint32_t>(out.size())) {
    return fail(GzipError::Kind::checksum_mismatch);
  }
  return out;
}

}  // namespace zv::core::gzip
