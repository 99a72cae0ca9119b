#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/codec/actionset.hpp>
#include <zv/codec/templates.hpp>

namespace validate_test {

namespace {

using nlohmann::json;
namespace as = zv::codec::actionset;

std::vector<std::string> missing_lines(std::vector<std::string_view> names) {
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (auto n : names) out.push_back("ActionGroup array: missing required group \"" + std::string(n) + "\"");
  return out;
}

TEST(Validation, RootShape) {
  EXPECT_EQ(as::validate_action_set(json::object()).errors,
            std::vector<std::string>{"Root value must be an ActionGroup array"});
  EXPECT_EQ(as::validate_action_set(json::array()).errors,
            std::vector<std::string>{"ActionGroup array must not be empty"});
  auto valid = as::validate_action_set(zv::codec::templates::build_default_action_set(2));
  EXPECT_TRUE(valid.valid);
  EXPECT_TRUE(valid.errors.empty());
}

TEST(Validation, UnknownGroupThenSortedMissingThenFields) {
  auto report = as::validate_action_set(R"([{"name":"Foo"}])"_json);
  std::vector<std::string> expected{"[0].name: unknown group name \"Foo\""};
  auto missing = missing_lines({as::group_names.begin(), as::group_names.end()});
  expected.insert(expected.end(), missing.begin(), missing.end());
  expected.push_back("[0] (Foo).actions: must be an array");
  EXPECT_FALSE(report.valid);
  EXPECT_EQ(report.errors, expected);
}

TEST(Validation, DuplicateAndNamelessGroups) {
  json doc = zv::codec::templates::build_default_action_set(1);
  doc[4] = doc[4];            // HeadActions stays at 4
  doc.push_back(doc[4]);      // and again at 12
  doc[2]["name"] = 5u;        // JoyCon2Mapping loses its name
  auto errors = as::validate_action_set(doc).errors;
  std::vector<std::string> expected{
      "[12].name: duplicate group name \"HeadActions\" (first seen at [4])",
      "ActionGroup array: missing required group \"JoyCon2Mapping\"",
      "[2] ().name: must be a string (got number)",
  };
  EXPECT_EQ(errors, expected);
}

// Each row changes one thing in a valid KBM document and names the lines it
// must produce, in order.
TEST(Validation, FieldFaults) {
  // group 7 is ArmActions; its first action is "Attack".
  const std::string a = "[6] (ArmActions).actions[0]";
  const std::string step = "[11] (StepForward).stepForwardSetting";
  const std::string zones = "[0] (RhythmZoneActions).rhythmZones.zones";
  const std::string jc = "[1] (JoyConMapping).joyConCustomMapping";
  struct Case {
    std::string_view why;
    std::function<void(json&)> change;
    std::vector<std::string> lines;
  };
  auto act = [](json& d) -> json& { return d[6]["actions"][0]; };
  const Case cases[] = {
      {"key code out of range", [&](json& d) { act(d)["keyCodes"] = {300u}; },
       {a + ".keyCodes[0]: must be an integer between -255 and 255 (got 300)"}},
      {"key code as text", [&](json& d) { act(d)["keyCodes"] = {"A"}; },
       {a + ".keyCodes[0]: must be an integer between -255 and 255 (got \"A\")"}},
      {"key code as integral double passes", [&](json& d) { act(d)["keyCodes"] = {12.0}; }, {}},
      {"keyboard on without keys",
       [&](json& d) { act(d)["keyboardEnabled"] = true; },
       {a + ".keyCodes: must be non-empty when keyboardEnabled is true"}},
      {"keyboard flag as text gives only the type fault",
       [&](json& d) { act(d)["keyboardEnabled"] = "true"; },
       {a + ".keyboardEnabled: must be a boolean (got string)"}},
      {"missing flag", [&](json& d) { act(d).erase("fixedKey"); },
       {a + ".fixedKey: must be a boolean (got undefined)"}},
      {"press duration fraction", [&](json& d) { act(d)["pressDuration"] = 1.5; },
       {a + ".pressDuration: must be an integer between -2 and 9223372036854775807 (got 1.5)"}},
      {"press duration as double passes", [&](json& d) { act(d)["pressDuration"] = 250.0; }, {}},
      {"press type number", [&](json& d) { act(d)["pressType"] = 5u; },
       {a + ".pressType: must be one of \"click\"|\"press\"|\"repeated\"|\"duration\" (got Some(Number(5)))"}},
      {"press type case counts", [&](json& d) { act(d)["pressType"] = "Press"; },
       {a + ".pressType: must be one of \"click\"|\"press\"|\"repeated\"|\"duration\" (got \"Press\")"}},
      {"negative sensitivity", [&](json& d) { act(d)["sensitivity"] = -0.5; },
       {a + ".sensitivity: must be >= 0 (got -0.5)"}},
      {"sensitivity text", [&](json& d) { act(d)["sensitivity"] = "x"; },
       {a + ".sensitivity: must be a number or null"}},
      {"description number", [&](json& d) { act(d)["description"] = 1u; },
       {a + ".description: must be a string"}},
      {"mouse missing", [&](json& d) { act(d).erase("mouse"); }, {a + ".mouse: required field missing"}},
      {"mouse button bad", [&](json& d) { act(d)["mouse"]["leftButton"] = json{{"pressType", "hold"}, {"pressDuration", "1"}}; },
       {a + ".mouse.leftButton.mouseButtonKey: must be a string (got undefined)",
        a + ".mouse.leftButton.enabled: must be a boolean (got undefined)",
        a + ".mouse.leftButton.pressType: must be one of \"click\"|\"press\"|\"repeated\"|\"duration\" (got \"hold\")",
        a + ".mouse.leftButton.pressDuration: must be a number or null (got string)"}},
      {"mouse axis", [&](json& d) { act(d)["mouse"]["wheel"] = true; },
       {a + ".mouse.wheel: must be a number or null (got boolean)"}},
      {"xbox null passes", [&](json& d) { act(d)["xboxAction"] = nullptr; }, {}},
      {"nspro null", [&](json& d) { act(d)["nsProAction"] = nullptr; }, {a + ".nsProAction: must be an object"}},
      {"nspro missing", [&](json& d) { act(d).erase("nsProAction"); }, {a + ".nsProAction: required field missing"}},
      {"nspro report without dpad",
       [&](json& d) { act(d)["nsProAction"]["reports"][0].erase("dpad"); },
       {a + ".nsProAction.reports[0].dpad: must be an integer between 0 and 8 (got None)"}},
      {"nspro report with 13 slots, one bad",
       [&](json& d) {
         json& b = act(d)["nsProAction"]["reports"][0]["buttons"];
         b.erase(13);
         b[12] = json{{"button", 1u}, {"pressType", "repeated"}};
         b[11]["pressType"] = 3u;  // not a text: not examined
       },
       {a + ".nsProAction.reports[0].buttons: must have exactly 14 elements (got 13)",
        a + ".nsProAction.reports[0].buttons[12].button: must be a boolean (got number)",
        a + ".nsProAction.reports[0].buttons[12].pressType: must be one of \"press\"|\"click\" (got \"repeated\")"}},
      {"reports not an array still checks the rest",
       [&](json& d) { json& n = act(d)["nsProAction"]; n["reports"] = 1u; n["sensitivity"] = -1; n["fixedReport"] = 0u; },
       {a + ".nsProAction.fixedReport: must be a boolean (got number)",
        a + ".nsProAction.reports: must be an array",
        a + ".nsProAction.sensitivity: must be >= 0 (got -1)"}},
      {"xbox report ranges",
       [&](json& d) { json& r = act(d)["xboxAction"]["reports"][0]; r["buttons"] = 65536u; r["leftStickX"] = -32769; r["delay"] = -1; },
       {a + ".xboxAction.reports[0].buttons: must be an integer between 0 and 65535 (got 65536)",
        a + ".xboxAction.reports[0].leftStickX: must be an integer between -32768 and 32767 (got -32769)",
        a + ".xboxAction.reports[0].delay: must be an integer between 0 and 9223372036854775807 (got -1)"}},
      {"contexts",
       [&](json& d) { act(d)["primaryContext"] = nullptr; act(d)["complementaryContexts"] = {json::object(), 1u}; },
       {a + ".primaryContext: must be an object", a + ".complementaryContexts[1]: must be an object"}},
      {"action not an object", [&](json& d) { act(d) = "x"; }, {a + ": must be an object"}},
      {"zone out of range", [&](json& d) { d[0]["rhythmZones"]["zones"]["BLOCK_1"]["x"] = 1.5; },
       {zones + ".BLOCK_1.x: must be between 0 and 1 (got 1.5)"}},
      {"zone lacks height", [&](json& d) { d[0]["rhythmZones"]["zones"]["BLOCK_2"].erase("height"); },
       {zones + ".BLOCK_2.height: must be a number"}},
      {"zones in byte order", [&](json& d) {
         d[0]["rhythmZones"]["zones"]["BLOCK_3"] = 1u; d[0]["rhythmZones"]["zones"]["BLOCK_10"] = 1u; },
       {zones + ".BLOCK_10: must be an object", zones + ".BLOCK_3: must be an object"}},
      {"duplicate joycon source",
       [&](json& d) { d[1]["joyConCustomMapping"]["entries"][1]["source"] = "leftStickUp"; },
       {jc + ".entries[1].source: duplicate source \"leftStickUp\""}},
      {"joycon entry members",
       [&](json& d) { d[1]["joyConCustomMapping"]["entries"][0] = json{{"targetValue", "1"}}; },
       {jc + ".entries[0].source: must be a string (got undefined)",
        jc + ".entries[0].targetType: must be a string (got undefined)",
        jc + ".entries[0].targetCode: must be a string (got undefined)",
        jc + ".entries[0].targetValue: must be a number or null (got string)"}},
      {"mapping v7 missing", [&](json& d) { d[2]["joyCon2CustomMapping"].erase("mappingV7"); },
       {"[2] (JoyCon2Mapping).joyCon2CustomMapping.mappingV7: required field missing"}},
      {"step forward press duration", [&](json& d) { d[11]["stepForwardSetting"]["pressDuration"] = 0u; },
       {step + ".pressDuration: must be a positive integer (got 0)"}},
      {"step forward press duration absent", [&](json& d) { d[11]["stepForwardSetting"].erase("pressDuration"); },
       {step + ".pressDuration: must be a positive integer (got None)"}},
      {"legacy stepForward checked too", [&](json& d) { d[11]["stepForward"] = json{{"enabled", true}, {"pressDuration", 1u}, {"sensitivity", 101u}, {"keyCodes", json::array()}}; },
       {"[11] (StepForward).stepForward.sensitivity: must be an integer between 0 and 100 (got 101)"}},
      {"subtle controls", [&](json& d) { d[9]["mouseSubtleControl"]["type"] = 3u; d[10]["joystickSubtleControl"] = 1u; },
       {"[9] (MouseSubtleControl).mouseSubtleControl.type: must be an integer between 0 and 2 (got 3)",
        "[10] (JoystickSubtleControl).joystickSubtleControl: must be an object"}},
      {"unknown members are ignored", [&](json& d) { act(d)["extra"] = 1u; d[3]["more"] = json::array(); }, {}},
  };
  const json valid = zv::codec::templates::build_default_action_set(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    json doc = valid;
    c.change(doc);
    auto report = as::validate_action_set(doc);
    EXPECT_EQ(report.errors, c.lines);
    EXPECT_EQ(report.valid, c.lines.empty());
  }
}

TEST(PressTypes, Vocabularies) {
  EXPECT_TRUE(as::is_full_press_type("repeated"));
  EXPECT_FALSE(as::is_basic_press_type("repeated"));
  EXPECT_TRUE(as::is_basic_press_type("click"));
  EXPECT_FALSE(as::is_full_press_type("Press"));
  EXPECT_FALSE(as::is_basic_press_type("Press"));
}

}  // namespace

}  // namespace validate_test
