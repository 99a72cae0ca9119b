/*
 * Pins down the hex encoders, two decoders with different rules, and the clean-up step compact().
 * decode() reports the exact character at fault, whereas decode_pairs() reports the start of the
 * two-byte group it was reading. The tables compare complete messages, so a change in wording
 * breaks them as surely as a change in what is accepted.
 */
#include <zv/core/hex.hpp>

#include <gtest/gtest.h>

#include <zv/core/bytes.hpp>

namespace zv::core::hex {
namespace hex_test {

TEST(Hex, EncodesInBothCases) {
  const Bytes data{0x0a, 0xff, 0x00, 0x7b};
  EXPECT_EQ(encode(data), "0aff007b");
  EXPECT_EQ(encode_upper(data), "0AFF007B");
  // Blanks go between bytes only, with none after the last.
  EXPECT_EQ(encode_upper_spaced(data), "0A FF 00 7B");
  EXPECT_EQ(encode(Bytes{}), "");
  EXPECT_EQ(encode_upper_spaced(Bytes{}), "");
  EXPECT_EQ(encode_upper_pairs(data), (std::vector<std::string>{"0A", "FF", "00", "7B"}));
  EXPECT_TRUE(encode_upper_pairs(Bytes{}).empty());
}

TEST(Hex, StrictDecodeAcceptsEitherCaseAndRoundTrips) {
  EXPECT_EQ(decode("0aFF"), (Bytes{0x0a, 0xff}));
  EXPECT_EQ(decode(""), Bytes{});
  Bytes all(256);
  // The counter is an int because an 8-bit one would wrap to 0 and never reach 256.
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(decode(encode(all)), all);
  EXPECT_EQ(decode(encode_upper(all)), all);
}

TEST(Hex, StrictDecodeNamesTheFault) {
  struct Case {
    std::string_view why;
    std::string_view text;
    std::string_view message;
  };
  // Positions are zero-based and name the first bad character: "00zz" gives 2, not 3. The control
  // byte case expects a backslash followed by an n in the message, not a raw line break.
  const Case cases[] = {
      {"odd length", "abc", "Odd number of digits"},
      {"letter beyond f", "0g", "Invalid character 'g' at position 1"},
      {"fault in a later pair", "00zz", "Invalid character 'z' at position 2"},
      {"0x prefix is not hex", "0x01", "Invalid character 'x' at position 1"},
      {"blank", "01 2", "Invalid character ' ' at position 2"},
      {"control byte escaped", "\n0", "Invalid character '\\n' at position 0"},
      {"plus sign is not a digit here", "+f", "Invalid character '+' at position 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = decode(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(message(r.error()), c.message);
  }
}

TEST(Hex, PairDecoderReadsLikeAnUnsignedNumberParser) {
  EXPECT_EQ(decode_pairs("0aFF"), (Bytes{0x0a, 0xff}));
  // The pair is read as a number with an optional sign, so "+f" is 15. In "f+" or "++" a plus
  // stands where a digit is needed, and both are refused.
  EXPECT_EQ(decode_pairs("+f"), (Bytes{0x0f})) << "a leading plus belongs to the number syntax";
  EXPECT_EQ(decode_pairs(""), Bytes{});

  struct Case {
    std::string_view why;
    std::string_view text;
    std::string_view message;
  };
  // Compare "0g" here, at position 0, with position 1 from decode(). The last case shows that
  // length is counted in bytes: two digits and one two-byte character make four, so the text
  // passes the parity check and fails in the pair at 2.
  const Case cases[] = {
      {"odd length", "abc", "odd number of hex characters"},
      {"bad digit in the first pair", "0g", "invalid hex at position 0: invalid digit found in string"},
      {"bad second pair", "00zz", "invalid hex at position 2: invalid digit found in string"},
      {"minus sign", "-1", "invalid hex at position 0: invalid digit found in string"},
      {"plus in second place", "f+", "invalid hex at position 0: invalid digit found in string"},
      {"two plus signs", "++", "invalid hex at position 0: invalid digit found in string"},
      {"a two-byte character", "00\xc3\xa9", "invalid hex at position 2: invalid digit found in string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = decode_pairs(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(message(r.error()), c.message);
  }
}

TEST(Hex, CompactStripsPrefixesThenWhiteSpace) {
  struct Case {
    std::string_view why;
    std::string_view text;
    std::string_view expected;
  };
  // Lower-case prefixes go first, then upper-case ones, then white space, and no step is run
  // again. So "0x0X01" loses both prefixes, while "0X0x01" keeps the inner "0x" because the
  // lower-case step has already passed. In " 0x01" the blank hides the prefix from both steps and
  // is removed too late to expose it. Some literals are split because a \x escape would otherwise
  // swallow the digits that follow.
  const Case cases[] = {
      {"prefix and blank", "0x01 02", "0102"},
      {"prefix repeated", "0x0x0102", "0102"},
      {"lower-case prefix only before upper", "0X0x01", "0x01"},
      {"upper after lower", "0x0X01", "01"},
      {"tabs and line breaks", "\t01\r\n02 ", "0102"},
      {"blank before the prefix keeps it", " 0x01", "0x01"},
      {"no-break and ideographic space", "01\xc2\xa0" "02\xe3\x80\x80" "03", "010203"},
      {"zero width space is not white space", "01\xe2\x80\x8b", "01\xe2\x80\x8b"},
      {"invalid UTF-8 kept", "01\xff", "01\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(compact(c.text), c.expected);
  }
}

}  // namespace hex_test
}  // namespace zv::core::hex
