/*
 * Checks the encoder and the strict decoder against known pairs, random data and a table of
 * malformed texts. The refusal table fixes not only that a text is refused but which fault is
 * named when several are present, so a change in the order of the decoder's checks shows up here.
 */
#include <zv/core/base64.hpp>

#include <random>

#include <gtest/gtest.h>

#include "testdata.hpp"

namespace zv::core::base64 {
namespace base64_test {

using testing::bytes_of;

TEST(Base64, Rfc4648VectorsBothWays) {
  struct Case {
    std::string_view plain;
    std::string_view text;
  };
  const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                        {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(encode(bytes_of(c.plain)), c.text);
    EXPECT_EQ(decode(c.text), bytes_of(c.plain));
  }
}

TEST(Base64, EveryLengthAndByteRoundTrips) {
  // A fixed seed makes the data the same on each run, so a failure can be repeated.
  std::mt19937 rng{7};
  for (std::size_t n = 0; n < 200; ++n) {
    Bytes data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const auto text = encode(data);
    // Each started group of three bytes gives four characters: for n = 4, (4 + 2) / 3 is 2 groups,
    // so 8 characters.
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
    ASSERT_EQ(decode(text), data) << text;
  }
  // The bits 111110 111111 1111 give 62, 63 and, filled up with two zero bits, 60: "+", "/" and
  // "8".
  EXPECT_EQ(encode(Bytes{0xfb, 0xff}), "+/8=") << "both non-alphanumeric symbols";
}

TEST(Base64, RefusalsNameTheFaultExactly) {
  // 32 characters whose last group is "AA==" at offsets 28 to 31, so cutting at 30 drops just the
  // padding and cutting at 29 leaves one lone character.
  const std::string share = "H4sIAAAAAAAA/4uOBQApu0wNAgAAAA==";
  struct Case {
    std::string_view why;
    std::string text;
    std::string_view message;
  };
  // Symbols are reported by byte value and offsets count from 0. In "AB==" the two symbols carry
  // 12 bits for one byte; B is 1, so the four spare bits are not zero and symbol 66 at offset 1 is
  // refused.
  const Case cases[] = {
      {"padding removed", share.substr(0, 30), "Invalid padding"},
      {"trailing line feed", share + "\n", "Invalid symbol 10, offset 32."},
      {"final group of one character", share.substr(0, 29), "Invalid input length: 29"},
      {"stray bits in the last symbol", "AB==", "Invalid last symbol 66, offset 1."},
      {"stray bits with one pad", "AAB=", "Invalid last symbol 66, offset 2."},
      {"single character", "A", "Invalid input length: 1"},
      {"single pad", "=", "Invalid symbol 61, offset 0."},
      {"pad as second character", "A===", "Invalid symbol 61, offset 1."},
      {"one pad where two are needed", "AA=", "Invalid padding"},
      {"three characters without pad", "AAA", "Invalid padding"},
      {"data after pad", "AA=A", "Invalid symbol 61, offset 2."},
      {"pad inside an earlier group", "AA==AA==", "Invalid symbol 61, offset 2."},
      {"pad spilling into a fifth character", "AAA==", "Invalid symbol 61, offset 3."},
      {"URL-safe minus", "AAA-", "Invalid symbol 45, offset 3."},
      {"URL-safe underscore early", "_AAA", "Invalid symbol 95, offset 0."},
      {"blank inside", "Zm9v YmFy", "Invalid symbol 32, offset 4."},
      {"leading line feed in the last group", "\nAA\n", "Invalid symbol 10, offset 0."},
      {"a stray last byte is reported before earlier faults", "\nAAA\n",
       "Invalid symbol 10, offset 4."},
      {"earlier faults come before a bad length", "\nAAAA", "Invalid symbol 10, offset 0."},
      {"non-ASCII byte", "Zm9v\xc3\xa9==", "Invalid symbol 195, offset 4."},
      {"CR LF", "Zm9v\r\n", "Invalid symbol 13, offset 4."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = decode(c.text);
    // Must stop the case here, since error() may not be called on a result that holds a value.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(message(r.error()), c.message);
  }
}

}  // namespace base64_test
}  // namespace zv::core::base64
