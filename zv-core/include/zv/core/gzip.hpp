#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

// One gzip member (RFC 1952) around a raw deflate stream (RFC 1951).
namespace zv::core::gzip {

using Header = std::array<std::uint8_t, 10>;

// The header our encoder writes: ID1 ID2, CM 8, FLG 0, MTIME 0, XFL 0, OS 255.
// Fixed so that equal inputs give byte-equal output.
inline constexpr Header fixed_header{0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff};
// Compression level on zlib's 0-9 scale.
inline constexpr int default_level = 6;
// Decompressed output cap used when the caller gives none.
inline constexpr std::size_t default_max_output = 64u << 20;

struct GzipError {
  enum class Kind {
    invalid_header,         // "invalid gzip header"
    header_field_too_long,  // "gzip header field too long"
    corrupt_deflate,        // "corrupt deflate stream"
    checksum_mismatch,      // "corrupt gzip stream does not have a matching checksum"
    unexpected_eof,         // "unexpected end of file"
    output_too_large,       // "decompressed data exceeds {limit} bytes"
    compressor_failed,      // the compressor's own message (detail)
  };
  Kind kind;
  std::string detail;     // compressor_failed: zlib's message
  std::size_t limit = 0;  // output_too_large: the cap
};
std::string message(const GzipError& e);

// header, raw deflate of data at level (0-9), CRC-32 of data (LE), length
// mod 2^32 (LE). Fails only when zlib reports a failure (compressor_failed),
// e.g. for a level outside 0-9.
std::expected<std::vector<std::uint8_t>, GzipError> compress(std::span<const std::uint8_t> data,
                                                             int level = default_level,
                                                             const Header& header = fixed_header);

// Reads the first member only; bytes after its trailer are ignored.
// Header: ID1 ID2 must be 1F 8B, CM 8, FLG bits 5-7 clear; FEXTRA, FNAME,
// FCOMMENT (each at most 65535 bytes before its terminator) and FHCRC (checked
// against the low 16 bits of the header's CRC-32) are skipped; MTIME, XFL and
// OS are not examined. The trailer's CRC-32 and ISIZE must match the output.
// More than max_output decompressed bytes fail with output_too_large, checked
// while inflating, so a small bomb never allocates past the cap.
std::expected<std::vector<std::uint8_t>, GzipError> decompress(
    std::span<const std::uint8_t> data, std::size_t max_output = default_max_output);

}  // namespace zv::core::gzip
