/*
 * Exercises compress() and decompress() on whole gzip members, from exact output bytes to the
 * error text of each refusal. Valid inputs come from compress() or from base64 literals, and
 * damaged ones are made by changing single bytes, cutting the end or building a header by hand.
 * Errors are compared as text through error_text(), so the wording of the messages is part of what
 * is tested. Random data comes from fixed seeds, which keeps failures repeatable.
 */
#include <zv/core/gzip.hpp>

#include <random>

#include <gtest/gtest.h>

#include <zv/core/base64.hpp>
#include <zv/core/crc.hpp>

#include "testdata.hpp"

namespace zv::core::gzip {
namespace gzip_test {

using testing::bytes_of;

// Dereferences the result unchecked, so the text must be valid base64.
Bytes from_base64(std::string_view text) { return *base64::decode(text); }

// An unexpected success becomes the text "(success)", so comparing it with an error message fails
// readably instead of reading an absent error.
std::string error_text(const std::expected<Bytes, GzipError>& r) {
  return r.has_value() ? "(success)" : message(r.error());
}

Bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng{seed};
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

TEST(Gzip, CompressWritesTheFixedHeaderAndReproducesAKnownMember) {
  auto gz = compress(bytes_of("[]"));
  ASSERT_TRUE(gz.has_value());
  EXPECT_EQ(base64::encode(*gz), "H4sIAAAAAAAA/4uOBQApu0wNAgAAAA==");
  // The literals are split by role: ten header bytes plus the deflate data, then the CRC32, then
  // the length 2, both little-endian. Equality is byte for byte, so another valid deflate encoding
  // of the same input would fail here.
  EXPECT_EQ(testing::unhex("1f8b08000000000000ff8b8e0500" "29bb4c0d" "02000000"), *gz);
}

TEST(Gzip, RoundTripsSmallLargeAndIncompressibleData) {
  const Bytes inputs[] = {
      {},
      bytes_of("{\"a\":1}"),
      Bytes(200000, 'x'),
      random_bytes(100000, 1),  // stored blocks, output larger than the 32 KiB buffer
  };
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.size());
    for (int level : {0, 1, 6, 9}) {
      auto gz = compress(in, level);
      ASSERT_TRUE(gz.has_value());
      EXPECT_TRUE(std::equal(fixed_header.begin(), fixed_header.end(), gz->begin()));
      auto back = decompress(*gz);
      ASSERT_TRUE(back.has_value()) << error_text(back);
      EXPECT_EQ(*back, in);
    }
  }
}

TEST(Gzip, KnownMembersDecode) {
  EXPECT_EQ(decompress(from_base64("H4sIAAAAAAAA//sPAAAAAP8BAAAA")), (Bytes{0xff}));
  EXPECT_EQ(decompress(from_base64("H4sIAAAAAAAA/wMAAAAAAAAAAAA=")), Bytes{});
  EXPECT_EQ(decompress(from_base64("H4sIAAAAAAAA/6uuBQBDv6ajAgAAAA==")), bytes_of("{}"));
}

// A member with every optional header field, built around our own deflate data.
Bytes member_with_fields(const Bytes& plain, std::size_t name_len, bool good_hcrc) {
  const Bytes ours = *compress(plain);
  // The flag byte announces header CRC (0x02), extra field (0x04), name (0x08) and comment (0x10).
  // The fields must then follow in the order extra, name, comment, header CRC, whatever the order
  // of the bits.
  Bytes m{0x1f, 0x8b, 0x08, 0x02 | 0x04 | 0x08 | 0x10, 1, 2, 3, 4, 0, 3};
  m.insert(m.end(), {3, 0, 'a', 'b', 'c'});  // FEXTRA, 3 bytes
  m.insert(m.end(), name_len, 'n');
  m.push_back(0);
  m.insert(m.end(), {'c', 'o', 'm', 0});
  // The header CRC is the low half of the CRC32 over every header byte before it, so it can only
  // be computed once all the other fields are in place. Flipping its lowest bit gives a value that
  // is certain to be wrong.
  const auto hcrc = static_cast<std::uint16_t>(crc::crc32(m) & 0xffff) ^ (good_hcrc ? 0 : 1);
  m.push_back(static_cast<std::uint8_t>(hcrc));
  m.push_back(static_cast<std::uint8_t>(hcrc >> 8));
  // Drops the ten-byte header that compress() wrote and keeps its deflate data and trailer. The
  // trailer covers only the plain data, so it stays valid behind the new header.
  m.insert(m.end(), ours.begin() + 10, ours.end());
  return m;
}

TEST(Gzip, OptionalHeaderFieldsAreSkipped) {
  const auto plain = bytes_of("hello, header fields");
  EXPECT_EQ(decompress(member_with_fields(plain, 5, true)), plain);
  EXPECT_EQ(decompress(member_with_fields(plain, 65535, true)), plain) << "longest allowed name";
}

TEST(Gzip, RefusalsNameTheFault) {
  const Bytes good = *compress(bytes_of("[1,2,3]"));
  // Returns a changed copy each time, so one case cannot leak its damage into the next.
  auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes trailing = good;
  trailing.insert(trailing.end(), {0xde, 0xad});

  struct Case {
    std::string_view why;
    Bytes input;
    std::string_view message;
  };
  const std::string_view eof = "unexpected end of file";
  const std::string_view bad_header = "invalid gzip header";
  const std::string_view checksum = "corrupt gzip stream does not have a matching checksum";
  // Offsets 0 to 3 are the two ID bytes, the method and the flags; the last eight bytes are CRC32
  // and then ISIZE, hence size - 8 and size - 4. In the reserved block case the byte 0x07 is read
  // from its low bit: 1 marks the final block and the next two bits, 11, are type 3, which deflate
  // does not define. The extra field case declares 5 bytes but supplies 3.
  const Case cases[] = {
      {"empty input", {}, eof},
      {"wrong ID1", with(0, 0x1e), bad_header},
      {"wrong ID2", with(1, 0x8c), bad_header},
      {"method other than deflate", with(2, 7), bad_header},
      {"reserved flag bit 5", with(3, 0x20), bad_header},
      {"reserved flag bit 7", with(3, 0x80), bad_header},
      {"CRC32 changed", with(good.size() - 8, good[good.size() - 8] ^ 1), checksum},
      {"ISIZE changed", with(good.size() - 4, good[good.size() - 4] + 1), checksum},
      {"reserved deflate block type", testing::unhex("1f8b08000000000000ff07"), "corrupt deflate stream"},
      {"header CRC wrong", member_with_fields(bytes_of("x"), 3, false), checksum},
      {"file name too long", member_with_fields(bytes_of("x"), 65536, true), "gzip header field too long"},
      {"name without terminator", testing::unhex("1f8b08080000000000ff6e6e"), eof},
      {"extra field longer than the input", testing::unhex("1f8b08040000000000ff0500616263"), eof},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(error_text(decompress(c.input)), c.message);
  }
  EXPECT_EQ(decompress(trailing), bytes_of("[1,2,3]")) << "bytes after the first member are ignored";
}

TEST(Gzip, EveryTruncationIsAnEndOfFile) {
  const Bytes good = *compress(random_bytes(3000, 2), 6);
  // Runs from no input at all up to one byte short of the full member, so the end falls in the
  // header, the deflate data and the trailer in turn.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(error_text(decompress(std::span{good}.first(cut))), "unexpected end of file");
  }
}

TEST(Gzip, OutputCapStopsADecompressionBomb) {
  const Bytes zeros(1 << 20, 0);
  const Bytes gz = *compress(zeros, 9);
  // Confirms that a megabyte of zeros really shrinks to a tiny input, so the cap has to act on the
  // output size and not on the input size.
  ASSERT_LT(gz.size(), 2000u);
  auto capped = decompress(gz, 100000);
  ASSERT_FALSE(capped.has_value());
  EXPECT_EQ(capped.error().kind, GzipError::Kind::output_too_large);
  EXPECT_EQ(message(capped.error()), "decompressed data exceeds 100000 bytes");
  EXPECT_EQ(decompress(gz, zeros.size()), zeros) << "output of exactly the cap is allowed";
}

TEST(Gzip, CompressorFailureIsReported) {
  // Level 42 lies outside the 0 to 9 used by the round trips, and the refusal must come back as an
  // error value.
  auto r = compress(bytes_of("x"), 42);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, GzipError::Kind::compressor_failed);
  EXPECT_FALSE(message(r.error()).empty());
}

}  // namespace gzip_test
}  // namespace zv::core::gzip
