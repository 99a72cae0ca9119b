/*
 * Checks text-to-number parsing and number-to-text formatting. Integer cases run through the
 * shared template `run`, which compares either the value or the exact error, so the kind of
 * failure is part of the contract. Float parsing has separate tables for accepted and refused
 * text. The formatting tests compare three layouts of the same digits and then feed each back into
 * `parse_f64`, which ties both halves together.
 */
#include <zv/core/number.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zv::core {
namespace number_test {

using E = ParseIntError;

TEST(ParseInt, ErrorTextsAreTheUsersOwn) {
  EXPECT_EQ(message(E::empty), "cannot parse integer from empty string");
  EXPECT_EQ(message(E::invalid_digit), "invalid digit found in string");
  EXPECT_EQ(message(E::pos_overflow), "number too large to fit in target type");
  EXPECT_EQ(message(E::neg_overflow), "number too small to fit in target type");
  EXPECT_EQ(message(ParseFloatError::invalid), "invalid float literal");
  EXPECT_EQ(message(ParseFloatError::empty), "cannot parse float from empty string");
}

// `expected` holds either the value or the error code, so good and bad input share one table.
template <class T>
struct IntCase {
  std::string_view why;
  std::string_view text;
  std::expected<T, E> expected;
};

// Callers name T explicitly, because it cannot be deduced from nested braces.
template <class T>
void run(std::initializer_list<IntCase<T>> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.why) + " [" + std::string(c.text) + "]");
    auto got = parse_int<T>(c.text);
    // Stops before the accesses below if one side holds a value and the other an error. The
    // assertion returns from `run`, so the remaining cases of that list are skipped.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.expected);
    } else {
      EXPECT_EQ(got.error(), c.expected.error());
    }
  }
}

TEST(ParseInt, Unsigned8) {
  // Digits are judged from left to right and the first problem decides. In "300x" the third digit
  // already takes the value to 300, past 255, so the x is not reached; in "25x" the value still
  // fits when the x turns up. Leading zeros keep the value at 0 and so cannot overflow, however
  // many there are. A lone sign is a bad digit, not empty input.
  run<std::uint8_t>({
      {"zero", "0", 0},
      {"maximum", "255", 255},
      {"leading plus", "+7", 7},
      {"leading zeros do not count towards the range", "000000000255", 255},
      {"one past the maximum", "256", std::unexpected(E::pos_overflow)},
      {"empty", "", std::unexpected(E::empty)},
      {"minus on an unsigned type is a bad digit", "-1", std::unexpected(E::invalid_digit)},
      {"minus zero on an unsigned type", "-0", std::unexpected(E::invalid_digit)},
      {"lone plus", "+", std::unexpected(E::invalid_digit)},
      {"lone minus", "-", std::unexpected(E::invalid_digit)},
      {"double sign", "++1", std::unexpected(E::invalid_digit)},
      {"hex prefix", "0x10", std::unexpected(E::invalid_digit)},
      {"leading blank", " 1", std::unexpected(E::invalid_digit)},
      {"trailing blank", "1 ", std::unexpected(E::invalid_digit)},
      {"underscore separator", "1_0", std::unexpected(E::invalid_digit)},
      {"fraction", "1.0", std::unexpected(E::invalid_digit)},
      {"overflow is found before a later bad digit", "300x", std::unexpected(E::pos_overflow)},
      {"bad digit found before the value overflows", "25x", std::unexpected(E::invalid_digit)},
      {"full-width digit", "\xef\xbc\x91", std::unexpected(E::invalid_digit)},
  });
}

TEST(ParseInt, Signed8) {
  // -128 has no positive counterpart in this type, so parsing the digits as a positive std::int8_t
  // and negating at the end would refuse it. The sign also selects the error: -129 is too small,
  // 128 too large.
  run<std::int8_t>({
      {"minimum", "-128", -128},
      {"maximum", "127", 127},
      {"plus sign", "+127", 127},
      {"negative zero", "-0", 0},
      {"one below the minimum", "-129", std::unexpected(E::neg_overflow)},
      {"one above the maximum", "128", std::unexpected(E::pos_overflow)},
      {"sign after minus", "-+1", std::unexpected(E::invalid_digit)},
      {"lone minus", "-", std::unexpected(E::invalid_digit)},
  });
}

TEST(ParseInt, WideTypes) {
  // "One past" differs in the last digit alone: 1844674407370955161 times ten still fits, and
  // adding 6 overflows. Both the multiplication and the addition therefore need a range check.
  run<std::uint64_t>({
      {"maximum", "18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"one past", "18446744073709551616", std::unexpected(E::pos_overflow)},
      {"far past", "99999999999999999999999", std::unexpected(E::pos_overflow)},
  });
  run<std::int64_t>({
      {"minimum", "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"maximum", "9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"below the minimum", "-9223372036854775809", std::unexpected(E::neg_overflow)},
      {"above the maximum", "9223372036854775808", std::unexpected(E::pos_overflow)},
  });
  run<std::uint16_t>({{"maximum", "65535", 65535}, {"past", "65536", std::unexpected(E::pos_overflow)}});
  run<std::int16_t>({{"minimum", "-32768", -32768}, {"past", "-32769", std::unexpected(E::neg_overflow)}});
  run<std::uint32_t>(
      {{"maximum", "4294967295", 4294967295u}, {"past", "4294967296", std::unexpected(E::pos_overflow)}});
  // The limits come from numeric_limits because the smallest value cannot be written as one
  // literal of its own type: the minus sign is applied to a number that is already too large.
  run<std::int32_t>({{"minimum", "-2147483648", std::numeric_limits<std::int32_t>::min()},
                     {"past", "2147483648", std::unexpected(E::pos_overflow)}});
}

struct FloatCase {
  std::string_view why;
  std::string_view text;
  double expected;  // NaN: expect NaN
};

TEST(ParseFloat, AcceptedSyntax) {
  const double inf = std::numeric_limits<double>::infinity();
  // Out-of-range input is not an error here: 1e400 gives infinity and 1e-400 gives zero. The size
  // of the exponent alone does not decide this, since 12345678901234567890e-330 is about 1.2e-311
  // and still a subnormal number. The exponent digits themselves may exceed 64 bits, as in the
  // "huge exponent digits" case, and must not wrap around.
  const FloatCase cases[] = {
      {"integer", "1", 1.0},
      {"trailing point", "1.", 1.0},
      {"leading point", ".5", 0.5},
      {"signed leading point", "-.5", -0.5},
      {"plus sign", "+3", 3.0},
      {"exponent", "1e5", 1e5},
      {"capital exponent with sign", "2.5E-3", 2.5e-3},
      {"exponent plus sign", "1e+2", 100.0},
      {"point then exponent", "1.e3", 1000.0},
      {"inf", "inf", inf},
      {"infinity in capitals", "INFINITY", inf},
      {"negative mixed-case inf", "-InF", -inf},
      {"nan", "NaN", std::nan("")},
      {"signed nan", "-nan", std::nan("")},
      {"overflow gives infinity", "1e400", inf},
      {"negative overflow", "-1e400", -inf},
      {"underflow gives zero", "1e-400", 0.0},
      {"smallest subnormal", "5e-324", 5e-324},
      {"many zeros before a digit stay small", "0.000000000000000000000000001", 1e-27},
      {"long mantissa with a big negative exponent", "12345678901234567890e-330", 1.2345678901234567e-311},
      {"correct rounding", "0.1", 0.1},
      {"huge exponent digits", "1e99999999999999999999", inf},
      {"leading zeros", "000.25", 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.why) + " [" + std::string(c.text) + "]");
    auto got = parse_f64(c.text);
    ASSERT_TRUE(got.has_value());
    // NaN is unequal to itself, so it needs its own check. Its sign is not compared.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(*got));
    } else {
      EXPECT_EQ(*got, c.expected);
      // 0.0 and -0.0 compare equal, so the sign bit is checked separately; this matters for the
      // underflow case.
      EXPECT_EQ(std::signbit(*got), std::signbit(c.expected));
    }
  }
}

TEST(ParseFloat, RefusedSyntax) {
  EXPECT_EQ(parse_f64("").error(), ParseFloatError::empty);
  // Several of these, such as "0x10", " 1" and "nan(1)", are forms that the C function strtod
  // accepts, so it could not stand in for the parser unguarded. The list also holds cut-off words
  // and exponents ("infin", "1e+") and literal suffixes ("1f", "1d").
  const std::string_view bad[] = {
      ".",      "+",     "-",    "e5",    "1e",     "1e+",   "1e-",    "0x10",  " 1",
      "1 ",     "1_0",   "in",   "infin", "nana",   "1.5.2", "--1",    "+-1",   "1,5",
      "1e5.0",  "inf1",  "ee",   "1d",    "nan(1)", ".e1",   "\xc2\xbd", "1f",  "E5",
  };
  for (auto text : bad) {
    SCOPED_TRACE(std::string(text));
    auto got = parse_f64(text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), ParseFloatError::invalid);
  }
}

TEST(ParseFloat, SinglePrecisionRangeAndRounding) {
  EXPECT_EQ(*parse_f32("3.4028235e38"), std::numeric_limits<float>::max());
  // 3.5e38 lies above the largest float, and 1e300 below fits a double but not a float; both
  // become infinity. 1e-50 is under the smallest float subnormal, about 1.4e-45, and becomes zero.
  EXPECT_EQ(*parse_f32("3.5e38"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(*parse_f32("1e-50"), 0.0f);
  EXPECT_EQ(*parse_f32("0.1"), 0.1f);
  EXPECT_EQ(*parse_f32("1e300"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(parse_f32("x").error(), ParseFloatError::invalid);
}

// An empty `display` means that the display text is not compared for that row.
struct FormatCase {
  double value;
  std::string_view json, display, debug;
};

TEST(FormatFloat, ThreeLayouts) {
  // The layouts differ in when they use an exponent. For 1e16, json and debug switch to "1e16"
  // while display writes all 17 digits; for 1e-5, json and display stay plain and debug gives
  // "1e-5". Display also drops the ".0" of whole numbers, yet keeps the sign of -0.0.
  const FormatCase cases[] = {
      {1.0, "1.0", "1", "1.0"},
      {-2.0, "-2.0", "-2", "-2.0"},
      {0.0, "0.0", "0", "0.0"},
      {-0.0, "-0.0", "-0", "-0.0"},
      {0.25, "0.25", "0.25", "0.25"},
      {1.5, "1.5", "1.5", "1.5"},
      {300.0, "300.0", "300", "300.0"},
      {1e16, "1e16", "10000000000000000", "1e16"},
      {1e15, "1000000000000000.0", "1000000000000000", "1000000000000000.0"},
      {1.5e-7, "1.5e-7", "0.00000015", "1.5e-7"},
      {1e-5, "0.00001", "0.00001", "1e-5"},
      {1e-4, "0.0001", "0.0001", "0.0001"},
      {1e-6, "1e-6", "0.000001", "1e-6"},
      {123456789.125, "123456789.125", "123456789.125", "123456789.125"},
      {0.1, "0.1", "0.1", "0.1"},
      {1.7976931348623157e308, "1.7976931348623157e308", "", "1.7976931348623157e308"},
      {5e-324, "5e-324", "", "5e-324"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(format_f64_shortest(c.value), c.json);
    if (!c.display.empty()) {
      EXPECT_EQ(format_f64_display(c.value), c.display);
    }
    EXPECT_EQ(format_f64_debug(c.value), c.debug);
  }
  // The 17 significant digits are followed by 292 zeros, 309 digits in all, as 1e308 requires.
  // Display gives no exponent even here.
  EXPECT_EQ(format_f64_display(1.7976931348623157e308), "17976931348623157" + std::string(292, '0'));
  EXPECT_EQ(format_f64_display(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(format_f64_debug(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(FormatFloat, SinglePrecisionKeepsItsOwnShortestDigits) {
  EXPECT_EQ(format_f32_shortest(0.1f), "0.1");
  EXPECT_EQ(format_f32_shortest(16777216.0f), "16777216.0");
  EXPECT_EQ(format_f32_shortest(1e13f), "1e13");
  EXPECT_EQ(format_f32_shortest(1e12f), "1000000000000.0");
  // The same magnitude as a double is written "1e-6", so a float must not be widened and passed to
  // the double formatter.
  EXPECT_EQ(format_f32_shortest(1e-6f), "0.000001");
  EXPECT_EQ(format_f32_shortest(1e-7f), "1e-7");
  EXPECT_EQ(format_f32_debug(0.3f), "0.3");
}

TEST(FormatFloat, ShortestTextReadsBackExactly) {
  // The last value is 2^53 + 1, which a double cannot hold; the literal itself becomes
  // 9007199254740992, and that is the number to read back. 4.9e-324 is likewise the smallest
  // subnormal, the one printed as 5e-324.
  const double values[] = {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-300, 123456.789e200, 4.9e-324, 9007199254740993.0};
  for (double v : values) {
    SCOPED_TRACE(v);
    // Exact equality is intended: shortest digits are enough to identify one double, so any
    // difference is an error in the formatter or the parser.
    EXPECT_EQ(*parse_f64(format_f64_shortest(v)), v);
    EXPECT_EQ(*parse_f64(format_f64_display(v)), v);
    EXPECT_EQ(*parse_f64(format_f64_debug(v)), v);
  }
}

}  // namespace number_test
}  // namespace zv::core
