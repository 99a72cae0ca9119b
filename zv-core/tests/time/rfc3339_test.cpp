/*
 * Checks writing and reading of RFC 3339 times, first separately against tables and then against
 * each other. A UtcTime is a count of seconds from the epoch plus nanoseconds that count forward,
 * also before the epoch. The round-trip tests tie the two directions together: what the reader
 * accepts must be written in a form that it reads again, up to the ends of the years 0000 to 9999.
 * Conversion to and from the system clock is checked too, and a JSON suite from the test data
 * supplies further texts.
 */
#include <zv/core/time.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace zv::core {

// GoogleTest finds this printer by argument-dependent lookup, so it stands in zv::core and not in
// the test namespace below. A failed comparison then shows a value such as -1s+500000000ns instead
// of raw bytes.
void PrintTo(const UtcTime& t, std::ostream* os) { *os << t.seconds << "s+" << t.nanos << "ns"; }

namespace rfc3339_test {

// 2025-01-02T03:04:05Z
constexpr std::int64_t t0 = 1735787045;

TEST(Rfc3339Write, FractionDigitsAndSuffix) {
  struct Case {
    std::string_view why;
    UtcTime t;
    SecondsFormat digits;
    UtcSuffix suffix;
    std::string_view text;
  };
  using F = SecondsFormat;
  using S = UtcSuffix;
  // auto_si takes the fewest of 0, 3, 6 or 9 digits that lose nothing: 123'456'700 ns is no whole
  // number of microseconds, so it gets nine. Fixed formats cut and never round, so 678'999'999 ns
  // is .678 in milliseconds. The time {-1, 500'000'000} is half a second before the epoch, hence
  // 23:59:59.500. The writer goes past year 9999 with a sign and a fifth digit, a form the reader
  // refuses.
  const Case cases[] = {
      {"whole second, auto digits", {t0, 0}, F::auto_si, S::zero_offset, "2025-01-02T03:04:05+00:00"},
      {"auto: milliseconds", {t0, 500'000'000}, F::auto_si, S::zero_offset, "2025-01-02T03:04:05.500+00:00"},
      {"auto: microseconds", {t0, 123'456'000}, F::auto_si, S::zero_offset, "2025-01-02T03:04:05.123456+00:00"},
      {"auto: nanoseconds", {t0, 123'456'700}, F::auto_si, S::zero_offset, "2025-01-02T03:04:05.123456700+00:00"},
      {"auto with Z", {t0, 0}, F::auto_si, S::z, "2025-01-02T03:04:05Z"},
      {"millis with Z", {t0, 678'999'999}, F::millis, S::z, "2025-01-02T03:04:05.678Z"},
      {"millis of a whole second", {t0, 0}, F::millis, S::z, "2025-01-02T03:04:05.000Z"},
      {"micros", {t0, 1'000}, F::micros, S::z, "2025-01-02T03:04:05.000001Z"},
      {"nanos", {t0, 1}, F::nanos, S::zero_offset, "2025-01-02T03:04:05.000000001+00:00"},
      {"seconds only drops the fraction", {t0, 999'999'999}, F::secs, S::z, "2025-01-02T03:04:05Z"},
      {"epoch", {0, 0}, F::auto_si, S::z, "1970-01-01T00:00:00Z"},
      {"before the epoch", {-1, 500'000'000}, F::auto_si, S::z, "1969-12-31T23:59:59.500Z"},
      {"leap day", {951782400, 0}, F::secs, S::z, "2000-02-29T00:00:00Z"},
      {"year 0", {-62167219200, 0}, F::secs, S::z, "0000-01-01T00:00:00Z"},
      {"last second of 9999", {253402300799, 0}, F::secs, S::z, "9999-12-31T23:59:59Z"},
      {"beyond 9999 gets a sign", {253402300800, 0}, F::secs, S::z, "+10000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(format_rfc3339(c.t, c.digits, c.suffix), c.text);
  }
  // The two shorthands must equal the general call with millis and Z, and with auto_si and a zero
  // offset.
  EXPECT_EQ(format_rfc3339_millis_z({t0, 678'000'000}), "2025-01-02T03:04:05.678Z");
  EXPECT_EQ(format_rfc3339_auto({t0, 0}), "2025-01-02T03:04:05+00:00");
}

TEST(Rfc3339Read, OffsetsAreAppliedAndKept) {
  struct Case {
    std::string_view why, text;
    UtcTime utc;
    // Seconds east of UTC, negative to the west: -05:30 is -(5 * 3600 + 30 * 60) = -19800.
    std::int32_t offset;
  };
  // The offset is subtracted to get UTC: 21:34:05 at -05:30 is 03:04:05 on the next day. In the
  // last row 00:30 on March 1 at +01:00 is 23:30 on February 29, since 2000 is a leap year. A
  // second of 60 carries over while its fraction stays, so 23:59:60.25 is a quarter second into
  // 2017.
  const Case cases[] = {
      {"Z", "2025-01-02T03:04:05Z", {t0, 0}, 0},
      {"lower-case t and z", "2025-01-02t03:04:05z", {t0, 0}, 0},
      {"blank between date and time", "2025-01-02 03:04:05Z", {t0, 0}, 0},
      {"plus one hour is the same instant", "2025-01-02T04:04:05+01:00", {t0, 0}, 3600},
      {"negative offset with minutes", "2025-01-01T21:34:05-05:30", {t0, 0}, -19800},
      {"unicode minus sign", "2025-01-01T22:04:05\u221205:00", {t0, 0}, -18000},
      {"largest offset", "2025-01-03T03:03:05+23:59", {t0, 0}, 86340},
      {"fraction", "2025-01-02T03:04:05.5Z", {t0, 500'000'000}, 0},
      {"nine digits", "2025-01-02T03:04:05.123456789Z", {t0, 123'456'789}, 0},
      {"digits past nine are dropped, not rounded", "2025-01-02T03:04:05.9999999999999Z", {t0, 999'999'999}, 0},
      {"leap second is the start of the next second", "2016-12-31T23:59:60.25Z", {1483228800, 250'000'000}, 0},
      {"year 0", "0000-01-01T00:00:00Z", {-62167219200, 0}, 0},
      {"crossing the day with an offset", "2000-03-01T00:30:00+01:00", {951867000, 0}, 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = parse_rfc3339_with_offset(c.text);
    ASSERT_TRUE(r.has_value()) << message(r.error());
    // The instant and the offset are checked apart, because texts with different offsets can name
    // the same instant.
    EXPECT_EQ(r->utc, c.utc);
    EXPECT_EQ(r->offset_seconds, c.offset);
  }
}

TEST(Rfc3339Read, RefusalsNameTheFault) {
  using E = Rfc3339Error;
  struct Case {
    std::string_view why, text;
    E error;
  };
  // Length decides between two of the errors. The shortest full form, with Z, has 20 bytes, and
  // the rows below that are too_short even when a character is wrong as well. So a one-digit month
  // gives too_short in 19 bytes, but invalid once a fraction makes the text 21 bytes long. The
  // year range is judged after the offset is applied and the leap second carried, which is why
  // texts with a plain year 0000 or 9999 can be out_of_range.
  const Case cases[] = {
      {"empty", "", E::too_short},
      {"date only", "2025-01-02", E::too_short},
      {"no zone", "2025-01-02T03:04:05", E::too_short},
      {"point without digits at the end", "2025-01-02T03:04:05.", E::too_short},
      {"point without digits", "2025-01-02T03:04:05.Z", E::invalid},
      {"hour offset without minutes", "2025-01-02T03:04:05+01", E::too_short},
      {"offset without colon", "2025-01-02T03:04:05+0100", E::invalid},
      {"trailing text", "2025-01-02T03:04:05Z ", E::too_long},
      {"Z after an offset", "2025-01-02T03:04:05+01:00Z", E::too_long},
      {"month 13", "2025-13-02T03:04:05Z", E::out_of_range},
      {"day 0", "2025-01-00T03:04:05Z", E::out_of_range},
      {"February 29 of a common year", "2023-02-29T03:04:05Z", E::out_of_range},
      {"February 30 of a leap year", "2024-02-30T03:04:05Z", E::out_of_range},
      {"hour 24", "2025-01-02T24:00:00Z", E::out_of_range},
      {"minute 60", "2025-01-02T03:60:05Z", E::out_of_range},
      {"second 61", "2025-01-02T03:04:61Z", E::out_of_range},
      {"offset hour 24", "2025-01-02T03:04:05+24:00", E::out_of_range},
      {"offset minute 60", "2025-01-02T03:04:05+10:60", E::out_of_range},
      // Instants the writer could only write with a signed or five-digit year.
      {"offset moves the first minute into year -1", "0000-01-01T00:00:00+00:01", E::out_of_range},
      {"offset moves the last day into year 10000", "9999-12-31T23:59:00-00:01", E::out_of_range},
      {"leap second at the very end is in year 10000", "9999-12-31T23:59:60Z", E::out_of_range},
      {"one-digit month", "2025-1-02T03:04:05.5Z", E::invalid},
      {"ISO week date", "2025-W01-1T03:04:05Z", E::invalid},
      {"five-digit year", "12025-01-02T03:04:05Z", E::invalid},
      {"signed year", "+2025-01-02T03:04:05Z", E::invalid},
      {"slash date", "2025/01/02T03:04:05Z", E::invalid},
      {"non-ASCII digit", "2025-01-0\u09eaT03:04:05Z", E::invalid},
      {"two separators", "2025-01-02TT03:04:05Z", E::invalid},
      {"zone name", "2025-01-02T03:04:05 UTC", E::invalid},
      // Shorter than any full date-time: the end came first, whatever the characters are.
      {"no seconds", "2025-01-02T03:04Z", E::too_short},
      {"ordinal date", "2013-350T01:01:01", E::too_short},
      {"one-digit month, one byte short", "2025-1-02T03:04:05Z", E::too_short},
      {"non-ASCII digit in a cut date", "2025-01-0\u09ea", E::too_short},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = parse_rfc3339(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error) << message(r.error());
  }
  // The wording is fixed as well, one text for each error value.
  EXPECT_EQ(message(E::out_of_range), "input is out of range");
  EXPECT_EQ(message(E::invalid), "input contains invalid characters");
  EXPECT_EQ(message(E::too_short), "premature end of input");
  EXPECT_EQ(message(E::too_long), "trailing input");
}

TEST(Rfc3339, WriteThenReadIsExact) {
  // The values lead auto_si to different digit counts: {t0, 120'000} is written as .000120 and
  // {t0, 1} with nine digits. As auto_si drops nothing, the time read back must be equal to the
  // nanosecond.
  const UtcTime times[] = {{t0, 0}, {t0, 1}, {t0, 120'000}, {-1, 999'999'999}, {253402300799, 5}};
  for (auto t : times) {
    for (auto suffix : {UtcSuffix::z, UtcSuffix::zero_offset}) {
      const auto text = format_rfc3339(t, SecondsFormat::auto_si, suffix);
      SCOPED_TRACE(text);
      auto back = parse_rfc3339(text);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(*back, t);
    }
  }
}

// Whatever the reader accepts at the ends of the year range, every written form reads back
// as the same instant: a bond store rewritten with such a time stays readable.
TEST(Rfc3339, AcceptedTimesAtTheEndsOfTheRangeWriteBackReadably) {
  // Some offsets move the text away from the limit and others exactly onto it. 00:01:00+00:01 is
  // the very first instant of year 0, and 23:58:59-00:01 is the last second of 9999.
  const std::string_view texts[] = {
      "0000-01-01T00:00:00Z",           "0000-01-01T00:00:00-23:59",           "0000-01-01T00:01:00+00:01",
      "9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999+23:59", "9999-12-31T23:58:59-00:01",
  };
  for (auto text : texts) {
    SCOPED_TRACE(text);
    auto t = parse_rfc3339(text);
    ASSERT_TRUE(t.has_value()) << message(t.error());
    for (auto digits : {SecondsFormat::secs, SecondsFormat::millis, SecondsFormat::nanos, SecondsFormat::auto_si}) {
      for (auto suffix : {UtcSuffix::z, UtcSuffix::zero_offset}) {
        const auto written = format_rfc3339(*t, digits, suffix);
        auto back = parse_rfc3339(written);
        ASSERT_TRUE(back.has_value()) << written << ": " << message(back.error());
        // Only seconds are compared, since secs and millis drop part of the fraction. This also
        // proves that the writer cuts: rounding 23:59:59.999999999 up would reach year 10000,
        // which the reader refuses.
        EXPECT_EQ(back->seconds, t->seconds) << written;
      }
    }
  }
}

TEST(UtcClock, NowAndSystemTimeAgree) {
  // Reading the system clock on both sides brackets utc_now. The lower bound also fails if utc_now
  // loses precision, for instance by cutting to whole seconds.
  const auto before = std::chrono::system_clock::now();
  const UtcTime now = utc_now();
  const auto after = std::chrono::system_clock::now();
  const auto as_system = to_system_time(now);
  ASSERT_TRUE(as_system.has_value());
  EXPECT_LE(before, *as_system);
  EXPECT_LE(*as_system, after);
  EXPECT_LT(now.nanos, 1'000'000'000u);

  // An instant before the epoch must round its seconds down, not towards zero: -1.5 s is -2 s plus
  // 500'000'000 ns, which keeps the nanoseconds from going negative.
  const auto pre_epoch = std::chrono::system_clock::time_point(std::chrono::milliseconds(-1500));
  const UtcTime t = from_system_time(pre_epoch);
  EXPECT_EQ(t, (UtcTime{-2, 500'000'000}));
  EXPECT_EQ(to_system_time(t), pre_epoch);
  // Conversion can fail. A system clock that counts nanoseconds in 64 bits ends in the year 2262,
  // so the last second of 9999 does not fit and gives no value.
  EXPECT_FALSE(to_system_time(UtcTime{253402300799, 0}).has_value());
  EXPECT_EQ(format_rfc3339(pre_epoch, SecondsFormat::auto_si, UtcSuffix::z), "1969-12-31T23:59:58.500Z");
}

// The shared date-time suite calls a few forms invalid that the reader
// accepts on purpose; each such row says why.
struct SuiteVerdict {
  // Compared with the suite's text in full, so a row affects that one spelling only.
  std::string_view data;
  // Replaces the suite's own verdict for this text.
  bool accepted;
  std::string_view why;
};
// Both rows follow from the leap-second rule tested above: 23:58:60 is read as 23:59:00, and
// 22:59:60 as 23:00:00.
const SuiteVerdict differs_from_suite[] = {
    {"1998-12-31T23:58:60Z", true,
     "a second of 60 is read on any minute (the reader does not keep a leap-second table)"},
    {"1998-12-31T22:59:60Z", true,
     "a second of 60 is read on any minute (the reader does not keep a leap-second table)"},
};

TEST(Rfc3339, PublicDateTimeSuite) {
  const std::filesystem::path file =
      std::filesystem::path(ZV_TESTDATA_DIR) / "rfc3339" / "json-schema-test-suite-date-time.json";
  // Missing data fails the test instead of skipping it, so a broken checkout or build setting is
  // noticed.
  ASSERT_TRUE(std::filesystem::exists(file)) << "no conformance data at " << file;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const auto groups = nlohmann::json::parse(text.str());
  int checked = 0;
  for (const auto& group : groups) {
    for (const auto& test : group.at("tests")) {
      const auto& data = test.at("data");
      if (!data.is_string()) continue;  // the suite's rows about non-text values
      const std::string s = data.get<std::string>();
      bool expected = test.at("valid").get<bool>();
      std::string why = test.at("description").get<std::string>();
      // An entry overrides both the verdict and the description, so a failure prints the reason
      // for the difference. Texts without an entry keep the suite's verdict.
      for (const auto& d : differs_from_suite) {
        if (d.data == s) {
          expected = d.accepted;
          why = d.why;
        }
      }
      SCOPED_TRACE(s + " : " + why);
      auto r = parse_rfc3339(s);
      EXPECT_EQ(r.has_value(), expected);
      if (r) {
        // Whatever is read writes back as text that reads to the same instant.
        auto again = parse_rfc3339(format_rfc3339(*r, SecondsFormat::nanos, UtcSuffix::z));
        // ASSERT leaves the whole test at this point, as the next line dereferences the result.
        ASSERT_TRUE(again.has_value());
        // Nine digits were written, so the fraction must survive exactly too, not just the second.
        EXPECT_EQ(*again, *r);
      }
      ++checked;
    }
  }
  // Without this bound, a file with empty groups would pass with nothing checked. Only rows with
  // text data are counted.
  EXPECT_GT(checked, 20);
}

}  // namespace rfc3339_test
}  // namespace zv::core
