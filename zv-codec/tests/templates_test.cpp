#include <zv/codec/templates.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/codec/actionset.hpp>
#include <zv/codec/json_text.hpp>

namespace templates_test {

namespace {

using nlohmann::json;
namespace tpl = zv::codec::templates;
namespace as = zv::codec::actionset;

const json& group(const json& set, std::string_view name) {
  for (const auto& g : set) {
    if (g["name"] == name) return g;
  }
  static const json none;
  ADD_FAILURE() << "no group " << name;
  return none;
}

TEST(DefaultJoyCon2Mapping, CountsAndChecksumsOfTheFourTables) {
  struct Case {
    std::uint32_t device_type;
    std::uint64_t entries;
    std::uint64_t total_length;
    std::uint64_t crc16;
    bool enabled;
  };
  const Case cases[] = {
      {0, 0, 32, 56010, false},
      {1, 10, 152, 5719, true},
      {2, 22, 296, 44745, true},
      {3, 10, 152, 42389, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device_type);
    json m = tpl::build_default_joycon2_mapping(c.device_type);
    EXPECT_EQ(m["initialized"], true);
    EXPECT_EQ(m["enabled"], c.enabled);
    const json& v7 = m["mappingV7"];
    EXPECT_EQ(v7["entries"].size(), c.entries);
    EXPECT_EQ(v7["entryCount"], c.entries);
    EXPECT_EQ(v7["totalLength"], c.total_length);
    EXPECT_EQ(v7["crc16"], c.crc16);
    EXPECT_EQ(v7["leftButtonEnableMask"], 2047u);
    EXPECT_EQ(v7["rightButtonEnableMask"], 1023u);

    std::vector<std::string> faults;
    as::validate_mapping_v7_json(v7, "m", faults);
    EXPECT_TRUE(faults.empty()) << faults.front();
  }
}

TEST(DefaultJoyCon2Mapping, NegativeScalesAreSignedIntegersAndAxesOnlyOnStickRows) {
  json kbm = tpl::build_default_joycon2_mapping(1)["mappingV7"]["entries"];
  EXPECT_EQ(kbm[5]["scale"].type(), json::value_t::number_integer);
  EXPECT_EQ(kbm[5]["scale"], -8);
  json nspro = tpl::build_default_joycon2_mapping(2)["mappingV7"]["entries"];
  for (std::size_t i = 0; i < nspro.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nspro[i]["flags"], 0u);
    EXPECT_EQ(nspro[i]["sourceAxis"], (i == 19 || i == 21) ? 1u : 0u);
  }
  // The scale enters the image as a signed 16-bit value.
  auto image = as::encode_mapping_v7_json(tpl::build_default_joycon2_mapping(3)["mappingV7"]);
  ASSERT_EQ(image.size(), 152u);
  std::size_t row2 = 32 + 12 * 1;
  EXPECT_EQ(image[row2 + 8], 0x9C);  // -100 = 0xFF9C little-endian
  EXPECT_EQ(image[row2 + 9], 0xFF);
}

TEST(DefaultActionSet, ShapeForEveryDeviceType) {
  for (std::uint32_t dt : {0u, 1u, 2u, 3u, 4u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(dt);
    json set = tpl::build_default_action_set(dt);
    ASSERT_EQ(set.size(), 12u);
    std::size_t actions = 0;
    for (std::size_t i = 0; i < 12; ++i) {
      EXPECT_EQ(set[i]["name"], as::group_names[i]);
      actions += set[i]["actions"].size();
    }
    EXPECT_EQ(actions, 62u);
    auto report = as::validate_action_set(set);
    EXPECT_TRUE(report.valid) << report.errors.front();
  }
}

TEST(DefaultActionSet, UnknownDeviceTypesGiveTheSameDocumentAsNone) {
  EXPECT_EQ(tpl::build_default_action_set(4), tpl::build_default_action_set(0));
  EXPECT_EQ(tpl::build_default_action_set(7), tpl::build_default_action_set(0));
  json none = tpl::build_default_action_set(0);
  const json& jc = group(none, "JoyConMapping")["joyConCustomMapping"];
  EXPECT_EQ(jc["enabled"], false);
  EXPECT_TRUE(jc["entries"].empty());
  EXPECT_EQ(group(none, "JoyCon2Mapping")["joyCon2CustomMapping"],
            tpl::build_default_joycon2_mapping(0));
}

TEST(DefaultActionSet, JoyConMappingPerDeviceType) {
  json kbm = tpl::build_default_action_set(1);
  json nspro = tpl::build_default_action_set(2);
  json xbox = tpl::build_default_action_set(3);
  const json& k = group(kbm, "JoyConMapping")["joyConCustomMapping"];
  const json& x = group(xbox, "JoyConMapping")["joyConCustomMapping"];
  const json& n = group(nspro, "JoyConMapping")["joyConCustomMapping"];
  EXPECT_EQ(k["entries"][0],
            (json{{"source", "leftStickUp"}, {"targetType", "keyboardMouse"}, {"targetCode", "keyboard:26"}}));
  EXPECT_EQ(x["entries"][9],
            (json{{"source", "rightStickPress"}, {"targetType", "xbox360"}, {"targetCode", "xbox360:rs"}}));
  EXPECT_EQ(k["enabled"], true);
  EXPECT_EQ(x["enabled"], true);
  EXPECT_EQ(n["enabled"], false);
  EXPECT_TRUE(n["entries"].empty());
  EXPECT_EQ(group(nspro, "JoyCon2Mapping")["joyCon2CustomMapping"]["enabled"], true);

  // KBM and Xbox differ only in the two mapping groups.
  for (std::size_t i = 0; i < 12; ++i) {
    if (i == 1 || i == 2) continue;
    EXPECT_EQ(kbm[i], xbox[i]) << i;
  }
}

TEST(DefaultActionSet, DefaultActionValues) {
  json set = tpl::build_default_action_set(1);
  const json& q = group(set, "ArmActions")["actions"][1];
  EXPECT_EQ(q["name"], "Q");
  EXPECT_EQ(q["bodyPart"], "rightHand");
  EXPECT_EQ(q["mouse"]["leftButton"]["mouseButtonKey"], "QLeftButton");
  EXPECT_EQ(q["mouse"]["middleButton"]["mouseButtonKey"], "QMiddleButton");
  EXPECT_EQ(q["mouse"]["rightButton"]["mouseButtonKey"], "QRightButton");
  EXPECT_EQ(q["pressDuration"].type(), json::value_t::number_integer);
  EXPECT_EQ(q["pressDuration"], -1);
  EXPECT_FALSE(q.contains("pressType"));
  EXPECT_FALSE(q.contains("sensitivity"));
  EXPECT_EQ(q["nsProAction"]["reports"][0]["buttons"].size(), 14u);
  EXPECT_EQ(q["xboxAction"]["reports"][0]["buttons"], 0u);

  const json& rhythm = group(set, "RhythmZoneActions");
  EXPECT_EQ(rhythm["actions"][2]["name"], "RhythmBlock3");
  EXPECT_EQ(rhythm["actions"][2]["bodyPart"], "leftFoot");
  EXPECT_EQ(rhythm["rhythmZones"]["zones"]["BLOCK_3"],
            (json{{"x", 0.73125}, {"y", 0.7}, {"width", 0.1875}, {"height", 0.2}}));

  EXPECT_EQ(group(set, "StepForward")["stepForwardSetting"],
            (json{{"enabled", false}, {"pressDuration", 500u}, {"sensitivity", 50u}, {"keyCodes", {26u}}}));
}

TEST(DefaultActionSet, WrittenZoneKeysAppearInByteOrder) {
  std::string text = zv::codec::json_text::write_compact(
      group(tpl::build_default_action_set(0), "RhythmZoneActions")["rhythmZones"]);
  auto b1 = text.find("\"BLOCK_1\""), b10 = text.find("\"BLOCK_10\""), b2 = text.find("\"BLOCK_2\"");
  EXPECT_LT(b1, b10);
  EXPECT_LT(b10, b2);
}

TEST(DefaultActionSet, CallsAreIndependent) {
  json a = tpl::build_default_action_set(2);
  json b = tpl::build_default_action_set(2);
  EXPECT_EQ(a, b);
  a[0]["name"] = "changed";
  EXPECT_EQ(b[0]["name"], "RhythmZoneActions");
}

}  // namespace

}  // namespace templates_test
