/*
 * Converts between UTC instants, held as seconds and nanoseconds since 1970, and RFC 3339 text or
 * system clock times. Parsing moves a scanner over the text field by field, returns at the first
 * fault, then turns the local date and time into a day count and subtracts the offset. Formatting
 * goes the other way, splitting the seconds into days and time of day with a flooring division so
 * that instants before 1970 work like later ones.
 */
#include <zv/core/time.hpp>

#include <cstdio>
#include <limits>

namespace zv::core {

namespace {

constexpr std::int64_t seconds_per_day = 86'400;

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end. For 1970-01-01, y becomes 1969, giving era 4, yoe 369, doy 306 and
  // doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is lowered by 399 first: year -1 falls in
  // era -1 with yoe 399, not in era 0 with a negative yoe.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Inverse of days_from_civil, again with years that start in March. Day 0 gives doe 135080, yoe
// 369, doy 306 and mp 10, which is January 1; the return line then moves the year from 1969 to
// 1970.
constexpr Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing: 135080 - 92 + 3 - 0 is 134991, which over 365 gives
  // 369. The last term matters on the final day of an era: doe 146096 would otherwise give 146000
  // / 365 = 400 instead of 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

constexpr bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr unsigned days_in_month(std::int64_t y, unsigned m) {
  constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Rounds toward minus infinity, so the remainder is not negative for a positive `b`: -1 over 86400
// gives -1 with 86399 left, where plain division gives 0 with -1 left.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// A cursor over the text with the checks of the reader: each step reports
// the first fault it meets.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  // Exactly `n` ASCII digits.
  std::expected<int, Rfc3339Error> digits(std::size_t n) {
    if (s_.size() < n) return std::unexpected(Rfc3339Error::too_short);
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const char c = s_[i];
      if (c < '0' || c > '9') return std::unexpected(Rfc3339Error::invalid);
      v = v * 10 + (c - '0');
    }
    s_.remove_prefix(n);
    return v;
  }

  std::expected<void, Rfc3339Error> expect(char c) {
    if (s_.empty()) return std::unexpected(Rfc3339Error::too_short);
    if (s_.front() != c) return std::unexpected(Rfc3339Error::invalid);
    s_.remove_prefix(1);
    return {};
  }

  // One or more digits; the first nine make the nanoseconds, the rest are
  // dropped.
  std::expected<std::uint32_t, Rfc3339Error> fraction() {
    if (s_.empty()) return std::unexpected(Rfc3339Error::too_short);
    if (s_.front() < '0' || s_.front() > '9') return std::unexpected(Rfc3339Error::invalid);
    std::uint32_t v = 0;
    std::size_t n = 0;
    while (!s_.empty() && s_.front() >= '0' && s_.front() <= '9') {
      if (n < 9) {
        v = v * 10 + static_cast<std::uint32_t>(s_.front() - '0');
        ++n;
      }
      s_.remove_prefix(1);
    }
    // Scales a short run up to nanoseconds: `.5` leaves v at 5 and n at 1, and eight more steps
    // make 500000000.
    for (; n < 9; ++n) v *= 10;
    return v;
  }

  std::expected<std::int32_t, Rfc3339Error> offset() {
    if (s_.empty()) return std::unexpected(Rfc3339Error::too_short);
    if (s_.front() == 'Z' || s_.front() == 'z') {
      s_.remove_prefix(1);
      return 0;
    }
    bool negative;
    // U+2212 takes several bytes, so it is matched as a string and removed by its own size, not as
    // one char.
    constexpr std::string_view minus_sign = "\u2212";
    if (s_.front() == '+') {
      negative = false;
      s_.remove_prefix(1);
    } else if (s_.front() == '-') {
      negative = true;
      s_.remove_prefix(1);
    } else if (s_.starts_with(minus_sign)) {
      negative = true;
      s_.remove_prefix(minus_sign.size());
    } else {
      return std::unexpected(Rfc3339Error::invalid);
    }
    auto hours = digits(2);
    if (!hours) return std::unexpected(hours.error());
    if (auto colon = expect(':'); !colon) return std::unexpected(colon.error());
    if (s_.size() < 2) return std::unexpected(Rfc3339Error::too_short);
    const char m1 = s_[0], m2 = s_[1];
    // Both characters must be digits before the range is judged, so `6x` is invalid while `60` is
    // out_of_range.
    if (m2 < '0' || m2 > '9' || m1 < '0' || m1 > '9') return std::unexpected(Rfc3339Error::invalid);
    if (m1 >= '6') return std::unexpected(Rfc3339Error::out_of_range);
    s_.remove_prefix(2);
    const std::int32_t secs = *hours * 3600 + ((m1 - '0') * 10 + (m2 - '0')) * 60;
    // This bounds the hours, which were read without a limit: 24:00 makes 86400, above the 86340
    // of 23:59.
    if (secs > (23 * 60 + 59) * 60) return std::unexpected(Rfc3339Error::out_of_range);
    return negative ? -secs : secs;
  }

  bool at(char c) const { return !s_.empty() && s_.front() == c; }
  void skip(std::size_t n) { s_.remove_prefix(n); }
  std::string_view rest() const { return s_; }

 private:
  std::string_view s_;
};

// Declares two names in the enclosing scope, so it cannot be the body of an unbraced `if`, and a
// given `var` works once per scope. The caller's semicolon ends the last declaration.
#define ZV_TRY(var, expr)                                         \
  auto var##_r = (expr);                                          \
  if (!var##_r) return std::unexpected(var##_r.error());          \
  const auto var = *var##_r

#define ZV_TRY_VOID(expr)                                     \
  do {                                                        \
    if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
  } while (false)

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

UtcTime from_system_time(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // Flooring keeps the nanoseconds within 0..999999999 before 1970 too: one nanosecond before the
  // epoch becomes second -1 with 999999999.
  const std::int64_t secs = floor_div(ns, 1'000'000'000);
  return {secs, static_cast<std::uint32_t>(ns - secs * 1'000'000'000)};
}

std::optional<std::chrono::system_clock::time_point> to_system_time(UtcTime t) {
  using namespace std::chrono;
  // Work in nanoseconds, the finest unit a system_clock may use.
  std::int64_t ns;
  // A signed 64-bit count of nanoseconds reaches about 292 years either side of 1970; an instant
  // whose seconds lie beyond that gives an empty result instead of a wrapped one.
  if (__builtin_mul_overflow(t.seconds, std::int64_t{1'000'000'000}, &ns) ||
      __builtin_add_overflow(ns, static_cast<std::int64_t>(t.nanos), &ns))
    return std::nullopt;
  return system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(ns)));
}

UtcTime utc_now() { return from_system_time(std::chrono::system_clock::now()); }

std::string format_rfc3339(UtcTime t, SecondsFormat digits, UtcSuffix suffix) {
  const std::int64_t days = floor_div(t.seconds, seconds_per_day);
  const std::int64_t secs_of_day = t.seconds - days * seconds_per_day;
  const Civil c = civil_from_days(days);
  char buf[80];
  int n;
  if (c.year >= 0 && c.year <= 9999) {
    n = std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(c.year));
  } else {
    // The width of five includes the sign: year -1 gives `-0001` and 10000 gives `+10000`. The
    // parser here reads exactly four digits first, so it takes neither.
    n = std::snprintf(buf, sizeof buf, "%+05lld", static_cast<long long>(c.year));
  }
  std::string out(buf, static_cast<std::size_t>(n));
  n = std::snprintf(buf, sizeof buf, "-%02u-%02uT%02lld:%02lld:%02lld", c.month, c.day,
                    static_cast<long long>(secs_of_day / 3600),
                    static_cast<long long>(secs_of_day / 60 % 60),
                    static_cast<long long>(secs_of_day % 60));
  out.append(buf, static_cast<std::size_t>(n));
  const std::uint32_t nanos = t.nanos % 1'000'000'000;
  switch (digits) {
    case SecondsFormat::secs:
      break;
    case SecondsFormat::millis:
      // Integer division drops the finer digits instead of rounding: 1999999 nanoseconds print as
      // `.001`.
      n = std::snprintf(buf, sizeof buf, ".%03u", nanos / 1'000'000);
      out.append(buf, static_cast<std::size_t>(n));
      break;
    case SecondsFormat::micros:
      n = std::snprintf(buf, sizeof buf, ".%06u", nanos / 1'000);
      out.append(buf, static_cast<std::size_t>(n));
      break;
    case SecondsFormat::nanos:
      n = std::snprintf(buf, sizeof buf, ".%09u", nanos);
      out.append(buf, static_cast<std::size_t>(n));
      break;
    case SecondsFormat::auto_si:
      if (nanos == 0) break;
      // Picks the shortest of three, six or nine digits that loses nothing: 1500000 is not a whole
      // number of milliseconds, so it prints as `.001500`.
      if (nanos % 1'000'000 == 0) {
        n = std::snprintf(buf, sizeof buf, ".%03u", nanos / 1'000'000);
      } else if (nanos % 1'000 == 0) {
        n = std::snprintf(buf, sizeof buf, ".%06u", nanos / 1'000);
      } else {
        n = std::snprintf(buf, sizeof buf, ".%09u", nanos);
      }
      out.append(buf, static_cast<std::size_t>(n));
      break;
  }
  out += suffix == UtcSuffix::z ? "Z" : "+00:00";
  return out;
}

std::string_view message(Rfc3339Error e) {
  switch (e) {
    case Rfc3339Error::out_of_range:
      return "input is out of range";
    case Rfc3339Error::invalid:
      return "input contains invalid characters";
    case Rfc3339Error::too_short:
      return "premature end of input";
    case Rfc3339Error::too_long:
      return "trailing input";
  }
  return "input contains invalid characters";
}

std::expected<ParsedRfc3339, Rfc3339Error> parse_rfc3339_with_offset(std::string_view text) {
  // Text shorter than the shortest date-time, "YYYY-MM-DDTHH:MM:SSZ", ended before it could be
  // one, whatever characters it holds.
  constexpr std::size_t shortest = 20;
  if (text.size() < shortest) return std::unexpected(Rfc3339Error::too_short);
  Scanner s(text);
  ZV_TRY(year, s.digits(4));
  ZV_TRY_VOID(s.expect('-'));
  ZV_TRY(month, s.digits(2));
  if (!in_range(month, 1, 12)) return std::unexpected(Rfc3339Error::out_of_range);
  ZV_TRY_VOID(s.expect('-'));
  ZV_TRY(day, s.digits(2));
  if (!in_range(day, 1, 31)) return std::unexpected(Rfc3339Error::out_of_range);
  if (s.rest().empty()) return std::unexpected(Rfc3339Error::too_short);
  if (s.at('T') || s.at('t') || s.at(' ')) {
    s.skip(1);
  } else {
    return std::unexpected(Rfc3339Error::invalid);
  }
  ZV_TRY(hour, s.digits(2));
  if (!in_range(hour, 0, 23)) return std::unexpected(Rfc3339Error::out_of_range);
  ZV_TRY_VOID(s.expect(':'));
  ZV_TRY(minute, s.digits(2));
  if (!in_range(minute, 0, 59)) return std::unexpected(Rfc3339Error::out_of_range);
  ZV_TRY_VOID(s.expect(':'));
  ZV_TRY(second, s.digits(2));
  // Sixty needs no special case later: minute 59 with second 60 adds 59 * 60 + 60 = 3600 seconds,
  // the start of the next hour.
  if (!in_range(second, 0, 60)) return std::unexpected(Rfc3339Error::out_of_range);
  std::uint32_t nanos = 0;
  if (s.at('.')) {
    s.skip(1);
    ZV_TRY(frac, s.fraction());
    nanos = frac;
  }
  ZV_TRY(offset, s.offset());
  if (!s.rest().empty()) return std::unexpected(Rfc3339Error::too_long);
  // Runs once the syntax is done, so a February 30 followed by trailing text is reported as
  // too_long. The month must have passed its range check by now, because days_in_month uses it as
  // a table index.
  if (static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month)))
    return std::unexpected(Rfc3339Error::out_of_range);

  // A leap second has no instant of its own in Unix time; it is read as
  // the first moment of the following second.
  const std::int64_t local = days_from_civil(year, static_cast<unsigned>(month),
                                             static_cast<unsigned>(day)) *
                                 seconds_per_day +
                             hour * 3600 + minute * 60 + second;
  // The writer has only years 0000..9999 in UTC: an offset that moves the instant past either
  // end (0000-01-01T00:00:00+00:01 is in year -1) would be written back as text no reader
  // takes, so such an instant is refused here.
  const std::int64_t utc = local - offset;
  // The upper bound is exclusive: 9999-12-31T23:59:60Z lands exactly on it and is refused. The
  // fraction can be ignored, since it adds less than a second to a whole one.
  constexpr std::int64_t first_second = days_from_civil(0, 1, 1) * seconds_per_day;
  constexpr std::int64_t past_last_second = days_from_civil(10000, 1, 1) * seconds_per_day;
  if (utc < first_second || utc >= past_last_second) return std::unexpected(Rfc3339Error::out_of_range);
  ParsedRfc3339 out;
  out.utc = {utc, nanos};
  // Kept beside the instant because `utc` no longer shows it: 12:00+02:00 is stored as 10:00 UTC
  // with 7200 here.
  out.offset_seconds = offset;
  return out;
}

std::expected<UtcTime, Rfc3339Error> parse_rfc3339(std::string_view text) {
  auto r = parse_rfc3339_with_offset(text);
  if (!r) return std::unexpected(r.error());
  return r->utc;
}

}  // namespace zv::core
