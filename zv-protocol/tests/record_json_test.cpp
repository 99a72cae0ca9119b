#include "zv/protocol/record_json.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

namespace zv::protocol::record_json {
namespace record_json_test {

using nlohmann::json;

TEST(RecordJson, IntegerAndKindTexts) {
  struct Case {
    const char* why;
    json value;
    std::string error;
  };
  const Case cases[] = {
      {"float 1.0 as u8", json(1.0), "invalid type: floating point `1.0`, expected u8"},
      {"256 as u8", json(256), "invalid value: integer `256`, expected u8"},
      {"null as u8", json(nullptr), "invalid type: null, expected u8"},
      {"string as u8", json("a\"b\n"), "invalid type: string \"a\\\"b\\n\", expected u8"},
      {"array as u8", json::array(), "invalid type: sequence, expected u8"},
      {"map as u8", json::object(), "invalid type: map, expected u8"},
      {"bool as u8", json(true), "invalid type: boolean `true`, expected u8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(value_to_u8(c.value).error().message, c.error);
  }
  EXPECT_EQ(value_to_u16(json(-1)).error().message, "invalid value: integer `-1`, expected u16");
  EXPECT_EQ(value_to_i16(json(32768)).error().message, "invalid value: integer `32768`, expected i16");
  EXPECT_EQ(value_to_i16(json(-32768)), -32768);
  EXPECT_EQ(value_to_i16(json(32767)), 32767);
  EXPECT_EQ(value_to_u64(json::parse("18446744073709551616")).error().message,
            "invalid type: floating point `18446744073709552000.0`, expected u64");
  EXPECT_EQ(float_text(1e2), "100.0");
  EXPECT_EQ(float_text(1.5e-7), "0.00000015");
  EXPECT_EQ(float_text(-2.5), "-2.5");
  // Zero keeps its sign and fraction; the non-finite words get no fraction.
  EXPECT_EQ(float_text(-0.0), "-0.0");
  EXPECT_EQ(float_text(1e300), "1" + std::string(300, '0') + ".0");
  EXPECT_EQ(float_text(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(float_text(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(float_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

TEST(RecordJson, ByteArraysEnumsAndArgs) {
  EXPECT_EQ(read_byte_array(json::parse("[1,2,3,4,5]"), 6).error().message,
            "invalid length 5, expected an array of length 6");
  EXPECT_EQ(read_byte_array(json::parse("[1,2,3,4,5,6,7]"), 6).error().message,
            "invalid length 7, expected fewer elements in array");
  EXPECT_EQ(read_byte_array(json("x"), 3).error().message, "invalid type: string \"x\", expected an array of length 3");
  EXPECT_EQ(read_enum(json("raw-hex"), key_source_names), 3u);
  EXPECT_EQ(read_enum(json("pin"), key_source_names).error().message,
            "unknown variant `pin`, expected one of `phone`, `user-id`, `zero`, `raw-hex`");
  EXPECT_EQ(collect_string_args(json::parse(R"(["a",1])")).error(),
            (RpcParamError{-32602, "'args' entries must be strings"}));
  EXPECT_TRUE(collect_string_args(json::array())->empty());
  EXPECT_EQ(collect_string_args(json::parse(R"(["a","b"])")), (std::vector<std::string>{"a", "b"}));
}

}  // namespace record_json_test
}  // namespace zv::protocol::record_json
