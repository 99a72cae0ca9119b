#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/codec/actionset.hpp>
#include <zv/codec/templates.hpp>

namespace normalize_test {

namespace {

using nlohmann::json;
namespace as = zv::codec::actionset;
namespace tpl = zv::codec::templates;

json normalized(const json& input, std::uint32_t dt = 1) {
  auto r = as::normalize_action_set(input, dt);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? *r : json();
}

const json& action(const json& set, std::size_t group, std::size_t index) {
  return set[group]["actions"][index];
}

TEST(Normalization, ShapeErrors) {
  struct Case {
    std::string_view why;
    json input;
    std::string message;
  };
  const Case cases[] = {
      {"object root", json::object(), "JSON parse error: action set root must be an ActionGroup array"},
      {"string root", json("x"), "JSON parse error: action set root must be an ActionGroup array"},
      {"unknown name at 1", R"([{"name":"FullBodyActions"},{"name":"Foo"}])"_json,
       "JSON parse error: [1].name: unknown group name \"Foo\""},
      {"empty object", R"([{}])"_json, "JSON parse error: [0].name must be a string"},
      {"not an object", R"([{"name":"HeadActions"},3])"_json, "JSON parse error: [1].name must be a string"},
      {"case counts", R"([{"name":"headactions"}])"_json,
       "JSON parse error: [0].name: unknown group name \"headactions\""},
      {"duplicate", R"([{"name":"HeadActions"},{"name":"HeadActions"}])"_json,
       "JSON parse error: ActionGroup array: duplicate group name \"HeadActions\""},
      {"first fault decides", R"([{"name":"Foo"},{}])"_json,
       "JSON parse error: [0].name: unknown group name \"Foo\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = as::normalize_action_set(c.input, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, zv::codec::ShareDecodeError::Kind::Json);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(Normalization, EmptyInputGivesTheDefaultOfEachDeviceType) {
  for (std::uint32_t dt : {0u, 1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(dt);
    EXPECT_EQ(normalized(json::array(), dt), tpl::build_default_action_set(dt));
  }
}

TEST(Normalization, GroupsComeOutInCanonicalOrderAndOthersStayDefault) {
  json input = R"([{"name":"StepForward","stepForward":{"enabled":true}},
                   {"name":"FullBodyActions","extra":1,"actions":[{"name":"PickUp","enabled":true},{"name":"Nope"}]}])"_json;
  json out = normalized(input, 3);
  json expected = tpl::build_default_action_set(3);
  expected[3]["actions"][2]["enabled"] = true;
  expected[11]["stepForwardSetting"]["enabled"] = true;
  EXPECT_EQ(out, expected);
}

TEST(Normalization, ActionsOfSettingGroupsAreDropped) {
  json input = R"([{"name":"JoyConMapping","actions":[{"name":"x"}]},
                   {"name":"MouseSubtleControl","actions":[{"name":"y"}],"mouseSubtleControl":{"type":2}}])"_json;
  json out = normalized(input, 0);
  EXPECT_TRUE(out[1]["actions"].empty());
  EXPECT_TRUE(out[9]["actions"].empty());
  EXPECT_EQ(out[9]["mouseSubtleControl"], (json{{"sensitivity", 50u}, {"type", 2u}}));
}

TEST(Normalization, PressDurationFromPressType) {
  struct Case {
    std::string_view why;
    json given;
    json duration;
  };
  const Case cases[] = {
      {"click", R"({"pressType":"click","pressDuration":300})"_json, json(100u)},
      {"press", R"({"pressType":"press","pressDuration":300})"_json, json(-1)},
      {"repeated", R"({"pressType":"repeated"})"_json, json(-2)},
      {"duration 0", R"({"pressType":"duration","pressDuration":0})"_json, json(500u)},
      {"duration absent", R"({"pressType":"duration"})"_json, json(500u)},
      {"duration 250", R"({"pressType":"duration","pressDuration":250})"_json, json(250u)},
      {"no type, 250", R"({"pressDuration":250})"_json, json(250u)},
      {"no type, 250.0 keeps the default", R"({"pressDuration":250.0})"_json, json(-1)},
      {"unknown type, 0", R"({"pressType":"hold","pressDuration":0})"_json, json(0u)},
      {"empty action", R"({})"_json, json(-1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    json given = c.given;
    given["name"] = "Jumping";
    json input = json::array({json{{"name", "LowerBodyActions"}, {"actions", {given}}}});
    json out = normalized(input);
    const json& a = action(out, 8, 2);
    EXPECT_EQ(a["pressDuration"], c.duration);
    EXPECT_FALSE(a.contains("pressType"));
  }
}

TEST(Normalization, MergedActionMembers) {
  json input = R"([{"name":"ArmActions","actions":[
      {"name":"Q","sensitivity":null,"keyCodes":"abc","macro":"m","bodyPart":3,
       "description":"d","unknown":1,
       "mouse":{"name":"M","x":1.5,"leftButton":{"enabled":true,"mouseButtonKey":"K","pressType":"click"},
                "rightButton":7},
       "nsProAction":{"enabled":true,"pressType":"click",
                      "reports":[{"buttons":[{"button":true,"pressType":"click"},3]}]},
       "xboxAction":null},
      {"name":"Q","enabled":true}]}])"_json;
  json out = normalized(input);
  const json& q = action(out, 6, 1);
  // The later of two actions with the same name wins whole.
  EXPECT_EQ(q["enabled"], true);
  EXPECT_FALSE(q.contains("sensitivity"));

  input[0]["actions"].erase(1);
  out = normalized(input);
  const json& a = action(out, 6, 1);
  json def = tpl::build_default_action("Q");
  EXPECT_EQ(a["sensitivity"], nullptr);
  EXPECT_EQ(a["keyCodes"], "abc");
  EXPECT_EQ(a["macro"], json::array());    // not an array: default kept
  EXPECT_EQ(a["bodyPart"], "rightHand");   // not a string: default kept
  EXPECT_EQ(a["description"], "d");
  EXPECT_FALSE(a.contains("unknown"));
  EXPECT_EQ(a["mouse"]["name"], "M");
  EXPECT_EQ(a["mouse"]["x"], 1.5);
  EXPECT_EQ(a["mouse"]["leftButton"], (json{{"enabled", true}, {"mouseButtonKey", "K"}}));
  EXPECT_EQ(a["mouse"]["rightButton"], def["mouse"]["rightButton"]);
  EXPECT_EQ(a["nsProAction"]["enabled"], true);
  EXPECT_FALSE(a["nsProAction"].contains("pressType"));
  EXPECT_EQ(a["nsProAction"]["reports"], R"([{"buttons":[{"button":true},3]}])"_json);
  EXPECT_EQ(a["xboxAction"], def["xboxAction"]);  // null is not an object: nothing copied
}

TEST(Normalization, LegacyRhythmNames) {
  json input = R"([{"name":"RhythmZoneActions","actions":[
      {"name":"RhythmExtraFour","enabled":true},
      {"name":"RhythmBlock1","keyCodes":[1]},
      {"name":"RhythmLeftHand","keyCodes":[2]}]}])"_json;
  json out = normalized(input);
  EXPECT_EQ(action(out, 0, 9)["name"], "RhythmExtraFour");
  EXPECT_EQ(action(out, 0, 9)["enabled"], true);
  EXPECT_EQ(action(out, 0, 0)["name"], "RhythmLeftHand");
  EXPECT_EQ(action(out, 0, 0)["keyCodes"], json({2u}));
}

TEST(Normalization, GroupSettings) {
  json def = tpl::build_default_action_set(1);
  json out = normalized(R"([{"name":"JoyConMapping"},
                            {"name":"RhythmZoneActions","rhythmZones":[1]},
                            {"name":"StepForward","stepForwardSetting":{"sensitivity":9},"stepForward":{"enabled":true}}])"_json);
  EXPECT_EQ(out[1], def[1]);
  EXPECT_EQ(out[0]["rhythmZones"], def[0]["rhythmZones"]);
  EXPECT_EQ(out[11]["stepForwardSetting"]["sensitivity"], 9u);
  EXPECT_EQ(out[11]["stepForwardSetting"]["enabled"], false);
  EXPECT_FALSE(out[11].contains("stepForward"));

  out = normalized(R"([{"name":"JoyConMapping","joyConCustomMapping":null},
                       {"name":"RhythmZoneActions","rhythmZones":{"zones":{"A":{},"B":{},"C":{}}}}])"_json);
  EXPECT_EQ(out[1], def[1]);
  EXPECT_EQ(out[0]["rhythmZones"]["zones"].size(), 3u);

  out = normalized(R"([{"name":"JoyConMapping","joyConCustomMapping":{"enabled":false,"entries":[]}}])"_json);
  EXPECT_EQ(out[1]["joyConCustomMapping"],
            (json{{"initialized", true}, {"enabled", false}, {"entries", json::array()}}));
}

TEST(Normalization, JoyCon2MappingIsMergedAndRestamped) {
  json out = normalized(R"([{"name":"JoyCon2Mapping","joyCon2CustomMapping":{
      "enabled":false,"other":1,
      "mappingV7":{"crc16":1,"entries":[{"source_side":1,"sourceType":1,"sourceID":3,
                                          "targetDevice":1,"targetType":1,"targetID":4,"scale":100}]}}}])"_json, 2);
  const json& k = out[2]["joyCon2CustomMapping"];
  EXPECT_EQ(k["enabled"], false);
  EXPECT_EQ(k["initialized"], true);
  EXPECT_FALSE(k.contains("other"));
  EXPECT_EQ(k["mappingV7"]["entryCount"], 1u);
  EXPECT_EQ(k["mappingV7"]["totalLength"], 44u);
  EXPECT_EQ(k["mappingV7"]["entries"][0]["sourceSide"], 1u);
  EXPECT_TRUE(as::validate_action_set(out).valid);
}

TEST(Normalization, InputIsNotChanged) {
  json input = R"([{"name":"HeadActions","actions":[{"name":"Drink","pressType":"click"}]}])"_json;
  json copy = input;
  normalized(input);
  EXPECT_EQ(input, copy);
}

}  // namespace

}  // namespace normalize_test
