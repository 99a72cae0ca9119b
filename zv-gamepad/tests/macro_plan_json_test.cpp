#include "zv/gamepad/macro_plan.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zv::gamepad {
namespace macro_plan_json_test {

using nlohmann::json;

TEST(GamepadPlanJson, ReadingTable) {
  struct Case {
    const char* why;
    const char* text;
    std::string error;
  };
  const Case cases[] = {
      {"empty object", "{}", ""},
      {"empty array", "[]", ""},
      {"null steps", R"({"steps":null})", "invalid type: null, expected a sequence"},
      {"null cooldown", R"({"cooldown_ms":null})", ""},
      {"array of three", R"(["x",[],500])", ""},
      {"array of five", R"(["x",[],500,null,1])", "invalid length 5, expected fewer elements in array"},
      {"number", "5", "invalid type: integer `5`, expected struct GamepadMacroPlan"},
      {"id not text", R"({"id":5})", "invalid type: integer `5`, expected a string"},
      {"press", R"({"steps":[{"type":"press","buttons":["a"]}]})", ""},
      {"hold without hold_ms", R"({"steps":[{"type":"hold","buttons":["a"]}]})", "missing field `hold_ms`"},
      {"stick", R"({"steps":[{"type":"stick","x":100,"y":-100}]})", ""},
      {"stick without y", R"({"steps":[{"type":"stick","x":100}]})", "missing field `y`"},
      {"stick x too big", R"({"steps":[{"type":"stick","x":2147483648,"y":0}]})",
       "invalid value: integer `2147483648`, expected i32"},
      {"wait array", R"({"steps":[["wait",250]]})", ""},
      {"wait alone", R"({"steps":[["wait"]]})", "invalid length 0, expected struct variant MacroStep::Wait with 1 element"},
      {"hold array short", R"({"steps":[["hold",["a"]]]})",
       "invalid length 2, expected struct variant MacroStep::Hold with 3 elements"},
      {"release_all extras", R"({"steps":[{"type":"release_all","x":[1,2],"y":{}}]})", ""},
      {"unknown type", R"({"steps":[{"type":"jump"}]})",
       "unknown variant `jump`, expected one of `press`, `hold`, `combo`, `sequence`, `stick`, `trigger`, `wait`, "
       "`release_all`"},
      {"no type", R"({"steps":[{"buttons":[]}]})", "missing field `type`"},
      {"empty step array", R"({"steps":[[]]})", "missing field `type`"},
      {"step number", R"({"steps":[3]})", "invalid type: integer `3`, expected internally tagged enum MacroStep"},
      {"bad dpad", R"({"steps":[{"type":"press","dpad":"north"}]})",
       "unknown variant `north`, expected one of `none`, `up`, `up_right`, `right`, `down_right`, `down`, "
       "`down_left`, `left`, `up_left`"},
      {"bad side", R"({"steps":[{"type":"stick","stick":"middle","x":1,"y":1}]})",
       "unknown variant `middle`, expected one of `left`, `right`"},
      {"button not text", R"({"steps":[{"type":"press","buttons":[1]}]})", "invalid type: integer `1`, expected a string"},
      {"negative wait", R"({"steps":[{"type":"wait","ms":-1}]})", "invalid value: integer `-1`, expected u64"},
      {"float wait", R"({"steps":[{"type":"wait","ms":1.5}]})", "invalid type: floating point `1.5`, expected u64"},
      {"trigger 256", R"({"steps":[{"type":"trigger","left":256}]})", "invalid value: integer `256`, expected u8"},
      {"nested sequence", R"({"steps":[{"type":"sequence","steps":[{"type":"wait","ms":1}]}]})", ""},
      {"sequence without steps", R"({"steps":[{"type":"sequence"}]})", "missing field `steps`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = GamepadMacroPlan::from_json_value(json::parse(c.text));
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

TEST(GamepadPlanJson, ValuesAndWriters) {
  auto plan = GamepadMacroPlan::from_json_value(json::parse(R"(["x",[],500])"));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->id, "x");
  EXPECT_EQ(plan->cooldown_ms, 500u);
  EXPECT_FALSE(plan->interrupt_policy);

  auto press = MacroStep::from_json_value(json::parse(R"({"type":"press","buttons":["a"]})"));
  ASSERT_TRUE(press);
  auto v = press->serialize_to_value();
  EXPECT_EQ(v, json::parse(R"({"buttons":["a"],"dpad":null,"hold_ms":null,"type":"press"})"));
  EXPECT_EQ(press->to_json_text(), R"({"type":"press","buttons":["a"],"dpad":null,"hold_ms":null})");

  auto none = MacroStep::from_json_value(json::parse(R"({"type":"press","dpad":"none"})"));
  auto null = MacroStep::from_json_value(json::parse(R"({"type":"press","dpad":null})"));
  ASSERT_TRUE(none && null);
  EXPECT_NE(*none, *null);
  EXPECT_EQ(none->serialize_to_value()["dpad"], "none");
  EXPECT_TRUE(null->serialize_to_value()["dpad"].is_null());
  EXPECT_EQ(MacroStep::from_json_value(json::parse(R"({"type":"press","dpad":{"up":null}})"))->serialize_to_value()["dpad"],
            "up");

  auto stick = MacroStep::from_json_value(json::parse(R"({"type":"stick","x":100,"y":-100})"));
  ASSERT_TRUE(stick);
  EXPECT_EQ(std::get<Stick>(stick->step).stick, StickSide::Left);
  EXPECT_FALSE(std::get<Stick>(stick->step).hold_ms);

  GamepadMacroPlan full;
  full.id = "p";
  full.steps.push_back(*stick);
  full.steps.push_back(MacroStep{Sequence{{MacroStep{Wait{5}}, MacroStep{ReleaseAll{}}}}});
  full.steps.push_back(MacroStep{Trigger{255, std::nullopt, 10}});
  full.steps.push_back(MacroStep{Hold{{"a", "b"}, DpadDirection::DownLeft, 300}});
  auto text = full.to_json_text(true);
  EXPECT_TRUE(text.starts_with("{\n  \"id\": \"p\",\n  \"steps\": ["));
  EXPECT_EQ(GamepadMacroPlan::from_json_value(json::parse(text)), full);
  EXPECT_EQ(GamepadMacroPlan::from_json_value(full.serialize_to_value()), full);

  RawReportStep raw{GamepadMode::Xbox360, "00ff", 8, true};
  EXPECT_EQ(raw.serialize().dump(), R"({"delay_after_ms":8,"mode":"xbox360","release":true,"report_hex":"00ff"})");
  EXPECT_EQ(read_gamepad_mode(json("xbox360")), GamepadMode::Xbox360);
  EXPECT_EQ(read_gamepad_mode(json::parse(R"({"nspro":null})")), GamepadMode::NsPro);
  EXPECT_EQ(read_gamepad_mode(json("kbm")).error().message, "unknown variant `kbm`, expected one of `nspro`, `xbox360`");
}

TEST(GamepadPlanJson, DeepNestingIsRefused) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += R"({"type":"sequence","steps":[)";
  text += R"({"type":"wait","ms":1})";
  for (int i = 0; i < 100; ++i) text += "]}";
  auto r = MacroStep::from_json_value(json::parse(text));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
}

}  // namespace macro_plan_json_test
}  // namespace zv::gamepad
