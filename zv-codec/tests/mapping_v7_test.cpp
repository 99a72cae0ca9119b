#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/codec/actionset.hpp>
#include <zv/codec/templates.hpp>

namespace mapping_v7_test {

namespace {

using nlohmann::json;
namespace as = zv::codec::actionset;

json header_defaults() {
  return R"({"magic":[74,50,77,55],"version":7,"flags":0,"totalLength":32,"entryCount":0,
             "generation":1,"leftButtonEnableMask":2047,"rightButtonEnableMask":1023,
             "leftStickEnabled":1,"rightStickEnabled":1,"leftIMUEnabled":1,"rightIMUEnabled":1,
             "imuPriority":0,"stickDeadzonePct":30,"crc16":56010,"reserved":[0,0,0,0],
             "entries":[]})"_json;
}

json entry(std::uint64_t side, std::uint64_t type, std::uint64_t id, std::uint64_t axis,
           std::uint64_t device, std::uint64_t ttype, std::uint64_t tid, std::int64_t scale,
           std::uint64_t flags = 0) {
  json e = {{"sourceSide", side},     {"sourceType", type},   {"sourceID", id},
            {"sourceAxis", axis},     {"targetDevice", device}, {"targetType", ttype},
            {"targetID", tid},        {"flags", flags},       {"param", 0u}};
  e["scale"] = scale >= 0 ? json(static_cast<std::uint64_t>(scale)) : json(scale);
  return e;
}

// A mapping holding the given entries, with counts and checksum stamped.
json mapping_with(std::vector<json> entries) {
  json m = header_defaults();
  m["entries"] = entries;
  as::normalize_mapping_v7_json(m);
  return m;
}

std::vector<std::string> check(const json& mapping) {
  std::vector<std::string> faults;
  as::validate_mapping_v7_json(mapping, "V", faults);
  return faults;
}

TEST(MappingV7Encoding, EmptyMappingAtDefaults) {
  auto image = as::encode_mapping_v7_json(header_defaults());
  const std::vector<std::uint8_t> expected = {
      0x4A, 0x32, 0x4D, 0x37, 0x07, 0x00, 0x20, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 0x07, 0x00, 0x00,
      0xFF, 0x03, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x1E, 0xCA, 0xDA, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(image, expected);  // crc16 56010 = 0xDACA sits at offset 26
  EXPECT_EQ(as::mapping_v7_crc16(header_defaults()), 56010);
  EXPECT_TRUE(check(header_defaults()).empty());
}

TEST(MappingV7Encoding, LenientFieldsTakeDefaultsAndLowBits) {
  json m = json::object();  // every member absent
  json with_junk = R"({"version":263,"flags":-1,"generation":2.0,"magic":[1,"x",2],
                       "reserved":"no","entries":[5,{"scale":-1,"targetID":65537}]})"_json;
  auto a = as::encode_mapping_v7_json(m);
  auto b = as::encode_mapping_v7_json(with_junk);
  ASSERT_EQ(a.size(), 32u);
  ASSERT_EQ(b.size(), 56u);
  EXPECT_EQ(a[4], 7);
  EXPECT_EQ(b[4], 7);  // 263 cut to 8 bits
  EXPECT_EQ(b[5], 0);  // negative takes the default
  EXPECT_EQ(b[10], 1); // a double takes the default
  EXPECT_EQ((std::vector<std::uint8_t>(b.begin(), b.begin() + 4)), (std::vector<std::uint8_t>{1, 2, 0, 0}));
  EXPECT_EQ((std::vector<std::uint8_t>(b.begin() + 32, b.begin() + 44)), std::vector<std::uint8_t>(12, 0));
  EXPECT_EQ(b[44 + 6], 1);     // targetID low 16 bits
  EXPECT_EQ(b[44 + 7], 0);
  EXPECT_EQ(b[44 + 8], 0xFF);  // scale -1
  EXPECT_EQ(b[44 + 9], 0xFF);
  EXPECT_EQ(as::encode_mapping_v7_json(json("not an object")).size(), 32u);
}

TEST(MappingV7Checks, FaultLines) {
  struct Case {
    std::string_view why;
    std::function<void(json&)> change;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"not an object", [](json& m) { m = json::array(); }, {"V: must be an object"}},
      // 55.0 is left out of the image, so the checksum no longer holds either.
      {"magic element read as double", [](json& m) { m["magic"][3] = 55.0; },
       {"V.magic: must be [74,50,77,55] (R2O7)", "V.crc16: expected 14474 for encoded mapping (got 56010)"}},
      {"magic missing", [](json& m) { m.erase("magic"); }, {"V.magic: must be an array"}},
      {"version missing", [](json& m) { m.erase("version"); },
       {"V.version: must be an integer between 7 and 7 (got None)"}},
      {"flags absent is fine", [](json& m) { m.erase("flags"); }, {}},
      {"dead zone as text", [](json& m) { m["stickDeadzonePct"] = "30"; },
       {"V.stickDeadzonePct: must be an integer between 5 and 90 (got Some(String(\"30\")))"}},
      {"reserved of three", [](json& m) { m["reserved"] = {0u, 0u, 0u}; },
       {"V.reserved: must have exactly 4 elements (got 3)"}},
      {"reserved element not a byte", [](json& m) { m["reserved"][1] = 256u; m["reserved"][2] = -1; },
       // 256 enters the image as 0 and -1 is skipped, so the checksum holds.
       {"V.reserved[1]: must be a byte", "V.reserved[2]: must be a byte"}},
      {"entries missing stops counts and crc", [](json& m) { m.erase("entries"); m["crc16"] = 1u; },
       {"V.entries: must be an array"}},
      {"changed crc", [](json& m) { m["crc16"] = 1u; },
       {"V.crc16: expected 56010 for encoded mapping (got 1)"}},
      {"crc compared on low bits", [](json& m) { m["crc16"] = 56010u + 65536u; },
       {"V.crc16: must be an integer between 0 and 65535 (got 121546)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    json m = header_defaults();
    c.change(m);
    EXPECT_EQ(check(m), c.lines);
  }
}

TEST(MappingV7Checks, CountsAgainstEntries) {
  json m = mapping_with({entry(0, 2, 0, 0, 1, 1, 26, 100), entry(0, 2, 1, 0, 1, 1, 22, 100)});
  auto crc_line = [](const json& mapping) {
    return "V.crc16: expected " + std::to_string(as::mapping_v7_crc16(mapping)) +
           " for encoded mapping (got " + mapping["crc16"].dump() + ")";
  };
  m["entryCount"] = 3u;
  m["totalLength"] = 56u;
  // The counts are part of the image, so the old checksum fails as well.
  EXPECT_EQ(check(m), (std::vector<std::string>{"V.entryCount: must match entries length 2 (got 3)", crc_line(m)}));
  m["entryCount"] = 2u;
  m["totalLength"] = 44u;
  EXPECT_EQ(check(m),
            (std::vector<std::string>{"V.totalLength: must be 56 for 2 entries (got 44)",
                                      crc_line(m)}));
}

TEST(MappingV7Checks, EntryTuples) {
  const std::string source = "V.entries[0]: invalid JoyCon2 source tuple";
  const std::string target = "V.entries[0]: invalid JoyCon2 target tuple";
  struct Case {
    std::string_view why;
    json entry;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"left button 10", entry(0, 1, 10, 0, 1, 1, 4, 100), {}},
      {"left button 11 is right-only", entry(0, 1, 11, 0, 1, 1, 4, 100), {source}},
      {"right button 11", entry(1, 1, 11, 0, 1, 1, 4, 100), {}},
      {"both sides never for buttons", entry(255, 1, 0, 0, 1, 1, 4, 100), {source}},
      {"side 2", entry(2, 2, 0, 0, 1, 1, 4, 100), {source}},
      {"type 5 id 1 needs side 255", entry(0, 5, 1, 0, 1, 1, 4, 100), {source}},
      {"type 5 id 1 side 255", entry(255, 5, 1, 0, 1, 1, 4, 100), {}},
      {"type 5 axis must be 0", entry(255, 5, 2, 1, 1, 1, 4, 100), {source}},
      {"type 4 axis 5", entry(0, 4, 0, 5, 1, 1, 4, 100), {}},
      {"keyboard code 232", entry(0, 2, 0, 0, 1, 1, 232, 100), {target}},
      {"NSPro button 256 has a zero low byte", entry(0, 2, 0, 0, 2, 16, 256, 100), {target}},
      {"NSPro button 257", entry(0, 2, 0, 0, 2, 16, 257, 100), {}},
      {"NSPro button high byte 3", entry(0, 2, 0, 0, 2, 16, 769, 100), {target}},
      {"Xbox buttons take any id", entry(0, 2, 0, 0, 3, 32, 65535, 100), {}},
      {"device 1 with an NSPro type", entry(0, 2, 0, 0, 1, 16, 1, 100), {target}},
      {"text device gets only its range line",
       [] { json e = entry(0, 2, 0, 0, 1, 1, 4, 100); e["targetDevice"] = "2"; return e; }(),
       {"V.entries[0].targetDevice: must be an integer between 1 and 3 (got Some(String(\"2\")))"}},
      {"not an object", json(3u), {"V.entries[0]: must be an object"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(check(mapping_with({c.entry})), c.lines);
  }
}

TEST(MappingV7Checks, DirectionalStickScale) {
  const std::string tail =
      " effective scale, got {} (effective scale uses scale 0 as 100, then negates when flags bit 0 is set)";
  auto line = [&](std::string axis, std::string dir, std::string sign, std::string got) {
    std::string t = tail;
    t.replace(t.find("{}"), 2, got);
    return "V.entries[0]: directional NSPro " + axis + " " + dir + " requires " + sign + t;
  };
  struct Case {
    std::string_view why;
    json entry;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"up with scale 0 counts as 100", entry(0, 2, 1, 0, 2, 17, 1, 0, 0),
       {line("LY (targetID 1)", "up (sourceID 1)", "negative", "100")}},
      {"flags bit 0 negates", entry(0, 2, 1, 0, 2, 17, 1, 0, 1), {}},
      {"down with negative scale", entry(0, 2, 0, 0, 2, 17, 3, -50, 0),
       {line("RY (targetID 3)", "down (sourceID 0)", "positive", "-50")}},
      {"down negated twice", entry(0, 2, 0, 0, 2, 17, 3, -50, 1), {}},
      {"X axis is not directional", entry(0, 2, 1, 0, 2, 17, 0, 100, 0), {}},
      {"left stick source is not directional", entry(0, 2, 2, 0, 2, 17, 1, 100, 0), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(check(mapping_with({c.entry})), c.lines);
  }
}

TEST(MappingV7Normalization, AliasesAndStamps) {
  json defaults = zv::codec::templates::build_default_joycon2_mapping(1)["mappingV7"];

  json merged = as::merge_mapping_v7_json(defaults, R"({"left_stick_enabled":0})"_json);
  json expected = defaults;
  expected["leftStickEnabled"] = 0u;
  as::normalize_mapping_v7_json(expected);
  EXPECT_EQ(merged, expected);
  EXPECT_NE(merged["crc16"], defaults["crc16"]);

  EXPECT_EQ(as::merge_mapping_v7_json(defaults, R"({"imuPriority":2,"imu_priority":3})"_json)["imuPriority"], 2u);
  EXPECT_EQ(as::merge_mapping_v7_json(defaults, R"({"imuPriority":"high","imu_priority":3})"_json)["imuPriority"],
            "high");

  json forced = as::merge_mapping_v7_json(
      defaults, R"({"magic":[1,2,3,4],"version":9,"totalLength":5,"entryCount":40,"crc16":7})"_json);
  EXPECT_EQ(forced, defaults);

  json emptied = as::merge_mapping_v7_json(defaults, R"({"entries":[]})"_json);
  EXPECT_EQ(emptied["entryCount"], 0u);
  EXPECT_EQ(emptied["totalLength"], 32u);

  json reserved3 = as::merge_mapping_v7_json(defaults, R"({"reserved":[1,2,3]})"_json);
  EXPECT_EQ(reserved3["reserved"], json({0u, 0u, 0u, 0u}));
  json reserved4 = as::merge_mapping_v7_json(defaults, R"({"reserved":[1,2,3,4]})"_json);
  EXPECT_EQ(reserved4["reserved"], json({1u, 2u, 3u, 4u}));
  EXPECT_NE(reserved4["crc16"], defaults["crc16"]);

  EXPECT_EQ(as::merge_mapping_v7_json(merged, json()), merged);  // idempotent
  EXPECT_EQ(as::merge_mapping_v7_json(json(), json())["crc16"], 56010u);
}

TEST(MappingV7Normalization, EntryAliases) {
  EXPECT_EQ(as::normalize_mapping_entry(
                R"({"source_side":1,"sourceId":3,"target_id":260,"scale":-5,"junk":1})"_json),
            R"({"sourceSide":1,"sourceType":0,"sourceID":3,"sourceAxis":0,"targetDevice":0,
                "targetType":0,"targetID":260,"scale":-5,"flags":0,"param":0})"_json);
  EXPECT_EQ(as::normalize_mapping_entry(R"({"sourceID":1.0,"source_id":4})"_json)["sourceID"], 0u);
  json zeros = as::normalize_mapping_entry(json(5u));
  EXPECT_EQ(zeros.size(), 10u);
  for (const auto& [k, v] : zeros.items()) EXPECT_EQ(v, 0u) << k;
}

}  // namespace

}  // namespace mapping_v7_test
