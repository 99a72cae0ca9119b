/*
 * Checks the older mapping config in its two forms, the 45-byte wire record and JSON. One known
 * record, factory_wire, anchors the tests: the default config must write exactly these bytes, and
 * parsing them must give the default config back. The wire parser verifies the checksum, while the
 * JSON reader insists on the field but accepts a wrong value in it.
 */
#include "zv/protocol/jc2_mapping.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_util.hpp"

namespace zv::protocol::jc2 {
namespace jc2_mapping_test {

using test::hex;
using nlohmann::json;

const auto factory_wire = hex(
    "06 00 20 00 10 00 80 00 40 2C 08 15 14 52 51 50 4F 02 01 E0 E1 2B 29 09 00 05 05 00 C8 01 02 00 00 00 00 00 05 "
    "C8 05 1A 16 04 07 1E B6");

TEST(LegacyMapping, FactoryDefaultWireAndChecksum) {
  auto d = Jc2MappingConfig::default_config();
  // The checksum is the low byte of the sum of all bytes before it. For the defaults that sum is
  // 1718, and 1718 - 6 * 256 = 182, or 0xB6, the record's last byte.
  EXPECT_EQ(d.compute_checksum(), 0xB6);
  auto wire = d.copy_wire_bytes();
  EXPECT_EQ(std::vector<std::uint8_t>(wire.begin(), wire.end()), factory_wire);
  // The bytes 00 20 after the version byte read as 0x2000, so the wire order is little-endian.
  EXPECT_EQ(d.xbox_a, 0x2000);
  EXPECT_EQ(d.km_stick_deadzone, 30);
}

TEST(LegacyMapping, ParsePayload) {
  auto d = Jc2MappingConfig::default_config();
  EXPECT_EQ(Jc2MappingConfig::parse_payload(factory_wire), d);
  auto longer = factory_wire;
  longer.push_back(0x99);
  EXPECT_EQ(Jc2MappingConfig::parse_payload(longer), d);
  auto bad = factory_wire;
  // Offset 44 holds the checksum itself, so the fields stay intact and only the comparison can
  // fail.
  bad[44] = 0xB7;
  EXPECT_EQ(Jc2MappingConfig::parse_payload(bad).error().message(), "JC2 mapping checksum mismatch");
  for (std::size_t n = 0; n < 45; ++n)
    EXPECT_EQ(Jc2MappingConfig::parse_payload(std::span(factory_wire).first(n)).error(),
              Jc2ProtocolError::payload_too_short(45, n));
}

TEST(LegacyMapping, ChecksumWrapsAtEightBits) {
  Jc2MappingConfig c;
  c.version = 200;
  c.km_a_keycode = 100;  // 300 -> 44
  EXPECT_EQ(c.compute_checksum(), 44);
}

TEST(LegacyMapping, JsonWritersKeepTheirOrders) {
  auto d = Jc2MappingConfig::default_config();
  auto text = d.write_json();
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 6,"));
  EXPECT_TRUE(text.ends_with("\"checksum\": 182\n}"));
  // The text writer puts version first and checksum last, but the JSON value sorts its keys.
  auto v = d.to_json_value();
  EXPECT_EQ(v.begin().key(), "checksum");
  EXPECT_EQ((--v.end()).key(), "xbox_y");
  EXPECT_EQ(Jc2MappingConfig::from_json_value(v), d);
  EXPECT_EQ(Jc2MappingConfig::from_json_value(json::parse(text)), d);
}

TEST(LegacyMapping, JsonReadingRules) {
  auto base = Jc2MappingConfig::default_config().to_json_value();
  struct Case {
    const char* why;
    json value;
    std::string error;  // empty: reads
  };
  auto without = [&](const char* key) {
    auto v = base;
    v.erase(key);
    return v;
  };
  auto with = [&](const char* key, json value) {
    auto v = base;
    v[key] = value;
    return v;
  };
  // A config also reads from an array by position. 41 ones are accepted even though a stored
  // checksum of 1 does not match their sum.
  json arr40 = json::array();
  for (int i = 0; i < 40; ++i) arr40.push_back(1);
  json arr42 = arr40;
  arr42.push_back(1);
  arr42.push_back(1);
  json arr41 = arr40;
  arr41.push_back(1);
  const Case cases[] = {
      {"checksum is required", without("checksum"), "missing field `checksum`"},
      {"wrong checksum reads", with("checksum", 1), ""},
      {"40 elements", arr40, "invalid length 40, expected struct Jc2MappingConfig with 41 elements"},
      {"42 elements", arr42, "invalid length 42, expected fewer elements in array"},
      {"41 elements", arr41, ""},
      {"xbox_a max", with("xbox_a", 65535), ""},
      {"xbox_a over", with("xbox_a", 65536), "invalid value: integer `65536`, expected u16"},
      {"u8 over", with("km_a_keycode", 256), "invalid value: integer `256`, expected u8"},
      {"version any", with("version", 7), ""},
      {"extra member skipped", with("comment", "hi"), ""},
      {"string", json("x"), "invalid type: string \"x\", expected struct Jc2MappingConfig"},
      {"float", with("version", 1.0), "invalid type: floating point `1.0`, expected u8"},
      {"negative", with("xbox_b", -1), "invalid value: integer `-1`, expected u16"},
      {"null", with("version", nullptr), "invalid type: null, expected u8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = Jc2MappingConfig::from_json_value(c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

}  // namespace jc2_mapping_test
}  // namespace zv::protocol::jc2
