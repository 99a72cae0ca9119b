/*
 * Compares the results of the JSON value helpers with literal expectations. In the conversion
 * test, values that were built by a helper go through `write`, so one expectation covers both the
 * conversion and the formatting of the result. Path conversion and UTF-8 validation are checked on
 * well-formed and malformed byte strings, with the path error text pinned word for word.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zv/core/json_value.hpp>

namespace value_test {

namespace zj = zv::core::json;
using nlohmann::json;

namespace {

TEST(JsonValue, MergeIsShallowAndOnlyForObjects) {
  json base = json::parse(R"({"a":1,"b":{"x":1}})");
  json patch = json::parse(R"({"b":{"y":2},"c":null})");
  // The object under "b" is replaced whole, so its "x" is lost. The null under "c" is stored as a
  // value; it does not delete the key as a JSON merge patch would.
  EXPECT_EQ(zj::merge_object_into(base, patch), json::parse(R"({"a":1,"b":{"y":2},"c":null})"));
  json arr = json::parse("[1]");
  // With a non-object on either side, the first argument comes back unchanged.
  EXPECT_EQ(zj::merge_object_into(base, arr), base);
  EXPECT_EQ(zj::merge_object_into(arr, base), arr);
}

TEST(JsonValue, Conversions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(zj::write(zj::optional_text_value(std::nullopt)), "null");
  EXPECT_EQ(zj::write(zj::optional_text_value(std::string("x"))), "\"x\"");
  EXPECT_EQ(zj::write(zj::float_value(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(zj::write(zj::float_value(2.5)), "2.5");
  // A NaN component becomes null in its own slot, so the array keeps three positions.
  EXPECT_EQ(zj::write(zj::vec3_value(1.0f, nan, -0.5f)), "[1.0,null,-0.5]");
  const std::vector<std::uint8_t> colour{0, 128, 255};
  EXPECT_EQ(zj::write(zj::byte_array_value(colour)), "[0,128,255]");
  EXPECT_EQ(zj::write(zj::i16x3_value({-32768, 0, 32767})), "[-32768,0,32767]");
  const std::vector<std::uint8_t> bytes{0x0a, 0xff};
  EXPECT_EQ(zj::hex_text(bytes), "0aff");
  EXPECT_EQ(zj::hex_text({}), "");
}

TEST(JsonValue, PathsMustBeUtf8) {
  auto ok = zj::path_value("/tmp/caf\xc3\xa9");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->get<std::string>(), "/tmp/caf\xc3\xa9");
  auto bad = zj::path_value("/tmp/\xff");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "path contains invalid UTF-8 characters");
}

TEST(JsonValue, Utf8Validation) {
  struct Case {
    const char* why;
    std::string text;
    bool valid;
  };
  // The overlong case spells U+002F in two bytes where one is enough, the surrogate case spells
  // U+D800, and the cut sequence lacks the third byte that its lead byte E2 calls for.
  const Case cases[] = {
      {"ascii", "abc", true},
      {"two-byte", "\xc3\xa9", true},
      {"four-byte", "\xf0\x9f\x98\x80", true},
      {"overlong slash", "\xc0\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
      {"cut sequence", "\xe2\x82", false},
      {"stray continuation", "\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(zj::is_valid_utf8(c.text), c.valid);
  }
}

}  // namespace

}  // namespace value_test
