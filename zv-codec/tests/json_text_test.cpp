#include <zv/codec/json_text.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace json_text_test {

namespace {

using nlohmann::json;
namespace jt = zv::codec::json_text;

TEST(JsonText, DoublesUseShortestDigitsWithTheExponentRule) {
  struct Case {
    std::string_view why;
    double value;
    std::string_view text;
  };
  const Case cases[] = {
      {"small fraction", 0.05, "0.05"},
      {"integral double keeps .0", 100.0, "100.0"},
      {"negative zero", -0.0, "-0.0"},
      {"first digit at 10^16 goes scientific with a sign", 1e16, "1e+16"},
      {"largest plain exponent", 1e15, "1000000000000000.0"},
      {"small goes scientific, no padding", 1.5e-7, "1.5e-7"},
      {"smallest plain exponent", 0.00001, "0.00001"},
      {"just below it", 0.000001, "1e-6"},
      {"default zone coordinate", 0.73125, "0.73125"},
      {"shortest, not exact", 0.1, "0.1"},
      {"mantissa with fraction", -2.5e20, "-2.5e+20"},
      {"not finite", std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(jt::format_double(c.value), c.text);
  }
}

TEST(JsonText, DisplayNumberIsPlainDecimal) {
  struct Case {
    std::string_view why;
    json value;
    std::string_view text;
  };
  const Case cases[] = {
      {"unsigned", json(300u), "300"},
      {"signed", json(-2), "-2"},
      {"fraction", json(1.5), "1.5"},
      {"quarter", json(0.25), "0.25"},
      {"integral double has no fraction", json(12.0), "12"},
      {"large double has no exponent", json(1e20), "100000000000000000000"},
      {"tiny double has no exponent", json(1e-7), "0.0000001"},
      {"u64 max goes through double", json(UINT64_MAX), "18446744073709552000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(jt::display_number(c.value), c.text);
  }
}

TEST(JsonText, CompactTextSortsKeysAndEscapes) {
  json v = json::object();
  v["b"] = json::array({1u, -1, 2.0, nullptr, true});
  v["a"] = "q\"\\\b\t\n\f\r\x01\x1f/\xc3\xa9";
  v["B"] = json::object();
  EXPECT_EQ(jt::write_compact(v),
            R"({"B":{},"a":"q\"\\\b\t\n\f\r\u0001\u001f/)"
            "\xc3\xa9"
            R"(","b":[1,-1,2.0,null,true]})");
}

TEST(JsonText, DebugForms) {
  struct Case {
    std::string_view why;
    json value;
    std::string_view text;
  };
  const Case cases[] = {
      {"null", json(), "Null"},
      {"bool", json(false), "Bool(false)"},
      {"integer", json(5u), "Number(5)"},
      {"double", json(1.5), "Number(1.5)"},
      {"string with quote, backslash and controls", json("a\"b\\c\n\x01"),
       R"(String("a\"b\\c\n\u{1}"))"},
      {"array", json::array({1u, "x"}), R"(Array [Number(1), String("x")])"},
      {"empty array", json::array(), "Array []"},
      {"object", json{{"k", nullptr}}, R"(Object {"k": Null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(jt::debug_form(c.value), c.text);
  }
  json five(5u);
  EXPECT_EQ(jt::optional_debug_form(nullptr), "None");
  EXPECT_EQ(jt::optional_debug_form(&five), "Some(Number(5))");
}

TEST(JsonText, ReadingKeepsNumberKindsAndTheLastOfRepeatedKeys) {
  auto v = jt::parse(R"( {"b":[0,-1,-0,1.0,18446744073709551616],"a":1,"a":2} )");
  ASSERT_TRUE(v.has_value()) << v.error().message();
  EXPECT_EQ((*v)["b"][0].type(), json::value_t::number_unsigned);
  EXPECT_EQ((*v)["b"][1].type(), json::value_t::number_integer);
  EXPECT_EQ((*v)["b"][2].type(), json::value_t::number_float);
  EXPECT_EQ(jt::write_compact(*v), R"({"a":2,"b":[0,-1,-0.0,1.0,1.8446744073709552e+19]})");

  // Member order carries no meaning.
  EXPECT_EQ(jt::write_compact(*jt::parse(R"({"y":1,"x":{"q":1,"p":2}})")),
            jt::write_compact(*jt::parse(R"({"x":{"p":2,"q":1},"y":1})")));

  auto bad = jt::parse("[1,]");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "JSON parse error: trailing comma at line 1 column 4");
}

TEST(JsonText, NumberKinds) {
  EXPECT_EQ(jt::non_negative_integer(json(7u)), 7u);
  EXPECT_EQ(jt::non_negative_integer(json(-7)), std::nullopt);
  EXPECT_EQ(jt::non_negative_integer(json(7.0)), std::nullopt);
  EXPECT_EQ(jt::integer_as_signed(json(UINT64_MAX)), -1);
  EXPECT_EQ(jt::integer_in_i64(json(UINT64_MAX)), std::nullopt);
  EXPECT_EQ(jt::make_int(5).type(), json::value_t::number_unsigned);
  EXPECT_EQ(jt::make_int(-5).type(), json::value_t::number_integer);
}

}  // namespace

}  // namespace json_text_test
