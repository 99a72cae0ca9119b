/*
 * Checks how durations are turned into short text with a unit, both with all digits kept and with
 * a fixed number of decimals. Inputs are chrono durations or a `DurationParts` of seconds and
 * nanoseconds, which can hold spans that a 64-bit nanosecond count cannot.
 */
#include <zv/core/duration.hpp>

#include <gtest/gtest.h>

namespace zv::core {
namespace duration_test {

using namespace std::chrono_literals;

struct Case {
  std::string_view why;
  std::chrono::nanoseconds d;
  std::string_view text;
};

TEST(DurationText, UnitAndTrailingZeros) {
  // The unit is the largest one whose whole part is not zero, and trailing zeros of the fraction
  // are dropped: 1500ns is 1.5 microseconds, while 800ms stays in milliseconds and does not become
  // 0.8s. Zero falls through to "0ns".
  const Case cases[] = {
      {"whole seconds", 5s, "5s"},
      {"fraction of a second", 2500ms, "2.5s"},
      {"just above a second keeps every digit", 1s + 1ns, "1.000000001s"},
      {"under a second switches to ms", 800ms, "800ms"},
      {"fractional milliseconds", 1500us, "1.5ms"},
      {"microseconds use the micro sign", 1500ns, "1.5\u00b5s"},
      {"whole microseconds", 20us, "20\u00b5s"},
      {"nanoseconds", 7ns, "7ns"},
      {"zero", 0ns, "0ns"},
      {"twenty seconds", 20s, "20s"},
      {"half a second", 500ms, "500ms"},
      {"exactly one millisecond", 1ms, "1ms"},
      {"long wait", 3600s, "3600s"},
      {"negative", -2500ms, "-2.5s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(format_duration(c.d), c.text);
  }
}

TEST(DurationText, HugeBoundsDoNotOverflow) {
  // The "forever" bound: 2^64-1 ms does not fit a nanosecond count.
  EXPECT_EQ(format_duration(DurationParts{false, 18446744073709551ULL, 615'000'000}),
            "18446744073709551.615s");
  // Converting this count to nanoseconds would multiply it by a million and overflow, so seconds
  // and remainder must be split first: ...775807 ms is ...775 s and 807 ms.
  EXPECT_EQ(format_duration(std::chrono::milliseconds(std::numeric_limits<std::int64_t>::max())),
            "9223372036854775.807s");
  EXPECT_EQ(format_duration(std::chrono::hours(1'000'000)), "3600000000s");
  using u64_ms = std::chrono::duration<std::uint64_t, std::milli>;
  // An unsigned count above the signed maximum must not turn negative on the way.
  EXPECT_EQ(format_duration(u64_ms(UINT64_MAX)), "18446744073709551.615s");
  EXPECT_EQ(format_duration(u64_ms(500)), "500ms");
}

TEST(DurationText, FixedPrecisionRoundsHalfUp) {
  EXPECT_EQ(format_duration(1500ms, 0), "2s");
  EXPECT_EQ(format_duration(1234567us, 2), "1.23s");
  // 1.235 lies exactly halfway and goes up to 1.24, while 1.234567 above goes down to 1.23.
  EXPECT_EQ(format_duration(1235ms, 2), "1.24s");
  EXPECT_EQ(format_duration(999999us, 0), "1000ms");  // the carry stays in the unit
  EXPECT_EQ(format_duration(5ns, 2), "5.00ns");
  EXPECT_EQ(format_duration(2s, 3), "2.000s");
  // Rounding carries into seconds that are already at the 64-bit maximum, so the result, 2^64,
  // needs more room than the field it came from.
  EXPECT_EQ(format_duration(DurationParts{false, UINT64_MAX, 999'999'999}, 0),
            "18446744073709551616s");
}

}  // namespace duration_test
}  // namespace zv::core
