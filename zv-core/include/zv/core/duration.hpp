#pragma once

// Durations in the short notation every message of the toolkit uses for a
// waited time: "5s", "2.5s", "800ms", "1.5µs", "0ns".

#include <chrono>
#include <cstdint>
#include <optional>
#include <ratio>
#include <string>
#include <type_traits>

namespace zv::core {

// A length of time split the way the notation needs it, wide enough for
// every bound the program can be given (2^64-1 ms is a valid "forever").
struct DurationParts {
  bool negative = false;
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;  // 0 ..= 999'999'999
};

// Notation:
// - at least one second: seconds, then "." and the fraction with trailing
//   zeros dropped, then "s" ("5s", "2.5s", "1.000000001s");
// - else at least one millisecond: milliseconds the same way, "ms"
//   ("800ms", "1.5ms");
// - else at least one microsecond: "µs" (U+00B5 MICRO SIGN);
// - else nanoseconds, "ns" ("7ns", "0ns").
// With a precision, exactly that many fraction digits (at most 9), rounded
// half up; a carry stays in the unit chosen first ("1000ms" for 999.9 ms
// with precision 0). A negative length is written with a leading "-".
std::string format_duration(DurationParts parts, std::optional<int> precision = std::nullopt);

// Splits any std::chrono duration without overflow; a count finer than
// nanoseconds is truncated towards zero.
template <class Rep, class Period>
DurationParts split_duration(std::chrono::duration<Rep, Period> d) {
  using namespace std::chrono;
  static_assert(std::is_integral_v<Rep>, "integral durations only");
  DurationParts p;
  auto whole = duration_cast<seconds>(d);
  auto rest = d - duration_cast<duration<Rep, Period>>(whole);
  auto ns = duration_cast<nanoseconds>(rest).count();
  auto s = whole.count();
  if (s < 0 || ns < 0) {
    p.negative = true;
    p.seconds = static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(s);
    p.nanos = static_cast<std::uint32_t>(-ns);
  } else {
    p.seconds = static_cast<std::uint64_t>(s);
    p.nanos = static_cast<std::uint32_t>(ns);
  }
  return p;
}

template <class Rep, class Period>
std::string format_duration(std::chrono::duration<Rep, Period> d,
                            std::optional<int> precision = std::nullopt) {
  return format_duration(split_duration(d), precision);
}

}  // namespace zv::core
