#pragma once

// Points in time as RFC 3339 text. Time stamps are kept in UTC as Unix
// seconds plus nanoseconds, which covers every year 0000..9999 that the text
// form can hold (a nanosecond system_clock count only reaches 1677..2262).

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zv::core {

struct UtcTime {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z, leap seconds not counted
  std::uint32_t nanos = 0;   // 0 ..= 999'999'999
  friend constexpr auto operator<=>(const UtcTime&, const UtcTime&) = default;
};

// Current time from the system clock, with its full precision.
UtcTime utc_now();

UtcTime from_system_time(std::chrono::system_clock::time_point t);
// None when the time is outside what system_clock can hold.
std::optional<std::chrono::system_clock::time_point> to_system_time(UtcTime t);

// How many fraction digits to write.
enum class SecondsFormat {
  secs,    // none
  millis,  // always 3 (truncated)
  micros,  // always 6
  nanos,   // always 9
  auto_si  // none when the nanoseconds are 0, else 3, 6 or 9: as few as hold
           // the value exactly (.500, .123456, .123456700)
};

// The zone of UTC: the letter "Z", or the numeric "+00:00".
enum class UtcSuffix { z, zero_offset };

// YYYY-MM-DDTHH:MM:SS[.fff…]Z or …+00:00. A year outside 0000..9999 is
// written with a sign and at least 4 digits (such a time never comes from
// parse_rfc3339).
std::string format_rfc3339(UtcTime t, SecondsFormat digits, UtcSuffix suffix);

inline std::string format_rfc3339(std::chrono::system_clock::time_point t, SecondsFormat digits,
                                  UtcSuffix suffix) {
  return format_rfc3339(from_system_time(t), digits, suffix);
}

// Session-log style: milliseconds and "Z" (2025-01-02T03:04:05.678Z).
inline std::string format_rfc3339_millis_z(UtcTime t) {
  return format_rfc3339(t, SecondsFormat::millis, UtcSuffix::z);
}
// Record style: as many fraction digits as needed and "+00:00".
inline std::string format_rfc3339_auto(UtcTime t) {
  return format_rfc3339(t, SecondsFormat::auto_si, UtcSuffix::zero_offset);
}

// Why a text is not an RFC 3339 date-time. Message texts:
//   out_of_range "input is out of range"       (month 13, Feb 30, hour 24,
//                                                offset beyond ±23:59 …)
//   invalid      "input contains invalid characters"
//   too_short    "premature end of input"
//   too_long     "trailing input"
enum class Rfc3339Error { out_of_range, invalid, too_short, too_long };
std::string_view message(Rfc3339Error);

struct ParsedRfc3339 {
  UtcTime utc;                     // the instant, moved to UTC
  std::int32_t offset_seconds = 0;  // the offset the text was written with
};

// Reads YYYY-MM-DD, 'T' (or 't' or one blank), hh:mm:ss, an optional "." with
// one or more digits (beyond 9 they are dropped, not rounded), then "Z", "z"
// or ±hh:mm (also with U+2212 MINUS SIGN). Any offset within ±23:59 is
// accepted and applied. A second of 60 (leap second) is accepted on any
// minute and read as the start of the following second plus the fraction.
// Nothing may follow. An instant outside the years 0000..9999 in UTC (which
// an offset can reach from the first or last day) is out_of_range, so that
// every accepted time writes back as text this reader takes.
std::expected<ParsedRfc3339, Rfc3339Error> parse_rfc3339_with_offset(std::string_view text);
std::expected<UtcTime, Rfc3339Error> parse_rfc3339(std::string_view text);

}  // namespace zv::core
