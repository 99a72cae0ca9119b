/*
 * Checks zj::parse from three sides: a directory of sample files, tables of exact error messages,
 * and direct looks at the values it returns. A successful call yields a nlohmann json value and a
 * failed one an error whose message() joins a text with a line and column. The tables put the
 * expected message beside the input, so a change in wording or in position counting shows up as a
 * failure. The last test compares results with nlohmann's own parser.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zv/core/json.hpp>

namespace parse_test {

namespace zj = zv::core::json;
using nlohmann::json;

namespace {

// Binary mode keeps line ends and odd bytes as they are on disk, which matters for samples that
// hold malformed text. A file that cannot be opened comes back as an empty string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(JsonParse, ConformanceSuite) {
  const std::filesystem::path dir = std::filesystem::path(ZV_TESTDATA_DIR) / "jsontestsuite" / "test_parsing";
  // Must come before the loop, because directory_iterator throws when the directory is missing.
  ASSERT_TRUE(std::filesystem::exists(dir)) << "no JSONTestSuite at " << dir;
  int accepted = 0, refused = 0, either = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const auto name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const auto text = read_file(entry.path());
    auto r = zj::parse(text);
    // The file name prefix carries the verdict: y_ must parse, n_ must fail, and other names may
    // do either. The streamed r.error() is evaluated just when the expectation fails, so it is not
    // called on a result that holds a value.
    if (name.starts_with("y_")) {
      EXPECT_TRUE(r.has_value()) << r.error().message();
      ++accepted;
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(r.has_value());
      ++refused;
    } else {
      ++either;  // implementation-defined: only "no crash" is asked
    }
  }
  // Without these floors an empty or half-copied directory would pass, since the loop would have
  // nothing to check.
  EXPECT_GT(accepted, 90);
  EXPECT_GT(refused, 150);
}

TEST(JsonParse, ErrorTextsAndPlaces) {
  struct Case {
    const char* why;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"empty text", "", "EOF while parsing a value at line 1 column 0"},
      {"only blanks", "   ", "EOF while parsing a value at line 1 column 3"},
      {"comma before ]", "[1,]", "trailing comma at line 1 column 4"},
      {"comma before }", "{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"missing comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"missing object comma", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"number key", "{1:2}", "key must be a string at line 1 column 2"},
      {"text after value", "[1] x", "trailing characters at line 1 column 5"},
      {"text on a later line", "[1]\n\n  x", "trailing characters at line 3 column 3"},
      {"bad escape", "\"\\x\"", "invalid escape at line 1 column 3"},
      {"raw line feed in string", "\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"raw tab in string", "\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"truncated null", "nul", "EOF while parsing a value at line 1 column 3"},
      {"misspelt null", "nulx", "expected ident at line 1 column 4"},
      {"truncated true", "tru", "EOF while parsing a value at line 1 column 3"},
      {"leading zero", "01", "invalid number at line 1 column 2"},
      {"lone minus", "-", "EOF while parsing a value at line 1 column 1"},
      {"minus letter", "-a", "invalid number at line 1 column 2"},
      {"dot at end", "1.", "EOF while parsing a value at line 1 column 2"},
      {"dot letter", "1.a", "invalid number at line 1 column 3"},
      {"empty exponent", "1e", "EOF while parsing a value at line 1 column 2"},
      {"exponent letter", "1ex", "invalid number at line 1 column 3"},
      {"too large", "1e400", "number out of range at line 1 column 5"},
      {"too large negative", "[-1.5e999]", "number out of range at line 1 column 9"},
      {"exponent past 32 bits: placed at the digit that overflows", "1e21474836470000",
       "number out of range at line 1 column 13"},
      {"exponent past 32 bits inside a value", "{\"a\": [2.5E+99999999999999999999]}",
       "number out of range at line 1 column 22"},
      {"exponent at the 32-bit limit: the value overflows", "1e2147483647", "number out of range at line 1 column 12"},
      {"unknown token", "[x]", "expected value at line 1 column 2"},
      {"plus sign", "+1", "expected value at line 1 column 1"},
      {"trailing surrogate alone", "\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"leading surrogate alone", "\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"two leading surrogates", "\"\\uD800\\uD800\"",
       "lone leading surrogate in hex escape at line 1 column 13"},
      {"bad hex digit", "\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"short hex escape", "\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"bad UTF-8 byte", "\"a\xff\"", "invalid unicode code point at line 1 column 4"},
      {"overlong UTF-8", "[\"\xc0\xaf\"]", "invalid unicode code point at line 1 column 5"},
      {"UTF-8 surrogate", "\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"bad UTF-8 outside string", "\xff", "expected value at line 1 column 1"},
      {"open list", "[1,2", "EOF while parsing a list at line 1 column 4"},
      {"open object", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"open string", "\"abc", "EOF while parsing a string at line 1 column 4"},
      {"key without value", "{\"a\":}", "expected value at line 1 column 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = zj::parse(c.text);
    // ASSERT leaves the whole test at the first input that parses, since error() may not be called
    // on a result with a value.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// The 128th opening bracket is the one refused, so the error sits at column 128 and the closing
// brackets are not reached.
TEST(JsonParse, RecursionLimitIs127OpenContainers) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(zj::parse(ok).has_value());
  std::string deep = std::string(128, '[') + std::string(128, ']');
  auto r = zj::parse(deep);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "recursion limit exceeded at line 1 column 128");
  // Mixed objects and arrays count alike; a huge nesting fails without
  // exhausting the stack.
  std::string objects;
  // Each round opens two containers, 200000 in all, and closes none. The limit must be hit before
  // the end of input, or the text would be an EOF message instead.
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":[";
  EXPECT_EQ(zj::parse(objects).error().text, "recursion limit exceeded");
}

TEST(JsonParse, NumberKinds) {
  struct Case {
    const char* why;
    const char* text;
    json::value_t type;
  };
  const Case cases[] = {
      {"zero", "0", json::value_t::number_unsigned},
      {"u64 max stays unsigned", "18446744073709551615", json::value_t::number_unsigned},
      {"beyond u64 becomes float", "18446744073709551616", json::value_t::number_float},
      {"i64 min stays signed", "-9223372036854775808", json::value_t::number_integer},
      {"below i64 becomes float", "-9223372036854775809", json::value_t::number_float},
      {"minus zero is a float", "-0", json::value_t::number_float},
      {"fraction makes a float", "1.0", json::value_t::number_float},
      {"exponent makes a float", "1e2", json::value_t::number_float},
      {"negative integer", "-5", json::value_t::number_integer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = zj::parse(c.text);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // The kind is compared by itself because nlohmann treats numbers of different kinds as equal
    // when their values match, so 1 == 1.0 would hide a wrong kind.
    EXPECT_EQ(r->type(), c.type);
  }
  // Needs signbit, as -0.0 == 0.0 is true. An integer could not keep the sign, which is why "-0"
  // has to be a float.
  EXPECT_TRUE(std::signbit(zj::parse("-0")->get<double>()));
  EXPECT_EQ(zj::parse("18446744073709551616")->get<double>(), 18446744073709551616.0);
  EXPECT_EQ(zj::parse("-9223372036854775808")->get<std::int64_t>(), INT64_MIN);
  // Too small a number becomes zero and keeps its sign, while too large a one, such as 1e400, is
  // an error. A zero mantissa stays zero whatever the exponent.
  EXPECT_EQ(zj::parse("1e-400")->get<double>(), 0.0);
  EXPECT_TRUE(std::signbit(zj::parse("-1e-400")->get<double>()));
  EXPECT_EQ(zj::parse("0e99999")->get<double>(), 0.0);
  // Correctly rounded, including the classic hard cases.
  EXPECT_EQ(zj::parse("2.2250738585072011e-308")->get<double>(), 2.2250738585072011e-308);
  EXPECT_EQ(zj::parse("0.1")->get<double>(), 0.1);
  EXPECT_EQ(zj::parse("1.7976931348623157e308")->get<double>(), 1.7976931348623157e308);
}

TEST(JsonParse, StringsAndObjects) {
  auto r = zj::parse(R"({"b":"\u00e9\ud83d\ude00\n\/","a":[true,false,null],"b":2})");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // A repeated key keeps its last value; keys are held in byte order.
  EXPECT_EQ(r->dump(), R"({"a":[true,false,null],"b":2})");
  auto s = zj::parse(R"("\u00e9\ud83d\ude00\n\/\u0000")");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->get<std::string>(), std::string("\xc3\xa9\xf0\x9f\x98\x80\n/\0", 9));
  EXPECT_TRUE(zj::parse(" \t\r\n{ } \n").has_value());
}

TEST(JsonParse, AgreesWithNlohmannOnValidDocuments) {
  const char* docs[] = {
      R"({"a":[1,2.5,-3,"x\ty"],"b":{"c":null,"d":[{}]},"e":1e-7})",
      R"([[[]],{"k":"\u20ac"},12345678901234567890,-1.25E+3])",
  };
  for (const char* d : docs) {
    SCOPED_TRACE(d);
    auto ours = zj::parse(d);
    ASSERT_TRUE(ours.has_value());
    // Compares values, not text, so member order plays no part. 12345678901234567890 is above the
    // i64 maximum but fits u64.
    EXPECT_EQ(*ours, json::parse(d));
  }
}

}  // namespace

}  // namespace parse_test
