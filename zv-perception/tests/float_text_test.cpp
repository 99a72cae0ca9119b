/*
 * Checks that append_f64 and append_json_string print what the core JSON writer prints, on
 * hand-picked values and on 200000 generated doubles from a fixed seed. The table pins the layout:
 * whole numbers below 1e16 keep a trailing .0, and infinity and NaN become null.
 */
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include <zv/core/json.hpp>

#include "json/float_text.hpp"

namespace zv::perception::json {
namespace {

std::string text(double v) {
  std::string s;
  append_f64(s, v);
  return s;
}

TEST(FloatText, LayoutOfTheShortestForm) {
  struct C {
    double v;
    const char* want;
  };
  const C cases[] = {
      {1.0, "1.0"},        {0.0, "0.0"},          {-0.0, "-0.0"},      {0.25, "0.25"},
      {1e16, "1e16"},      {1e15, "1000000000000000.0"}, {1.5e-7, "1.5e-7"}, {0.00001, "0.00001"},
      {1e-6, "1e-6"},      {123.456, "123.456"},  {-2.5e300, "-2.5e300"}, {5e-324, "5e-324"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(text(c.v), c.want);
  }
}

// The interpreter formats continuous values itself (it runs per frame); it
// must print exactly what the program's JSON writer prints.
TEST(FloatText, AgreesWithTheJsonWriter) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    // Raw 64-bit patterns can also be NaN, infinite or subnormal.
    double v = std::bit_cast<double>(rng());
    // Even rounds use thousandths between -1000 and 1000 instead.
    if (i % 2 == 0) v = static_cast<double>(static_cast<std::int64_t>(rng() % 2000001) - 1000000) / 1000.0;
    // Running last, this also overrides even rounds such as 0 and 10, with 0 to 999 scaled by
    // 2^-60 to 2^59.
    if (i % 5 == 0) v = std::ldexp(static_cast<double>(rng() % 1000), static_cast<int>(rng() % 120) - 60);
    ASSERT_EQ(text(v), zv::core::json::format_f64(v)) << i;
  }
}

TEST(FloatText, EscapesStringsLikeTheJsonWriter) {
  const std::string s = "q\"b\\n\n\t\x01\x1f\x7f é";
  std::string mine;
  append_json_string(mine, s);
  std::string theirs;
  zv::core::json::append_quoted(theirs, s);
  EXPECT_EQ(mine, theirs);
  // Byte 7f and the two UTF-8 bytes stay unescaped.
  EXPECT_EQ(mine, "\"q\\\"b\\\\n\\n\\t\\u0001\\u001f\x7f \xC3\xA9\"");
}

}  // namespace
}  // namespace zv::perception::json
