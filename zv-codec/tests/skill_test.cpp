#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/codec/mutation.hpp>
#include <zv/codec/templates.hpp>

namespace skill_test {

using nlohmann::json;
namespace mu = zv::codec::mutation;

json doc() { return zv::codec::templates::build_default_action_set(1); }

json& jumping(json& d) { return d[8]["actions"][2]; }

std::string apply(json& d, json payload, std::int32_t device_type, std::string group = "LowerBodyActions",
                  std::string action = "Jumping") {
  auto r = mu::apply_skill_operation(d, {std::move(group), std::move(action), std::move(payload), device_type});
  return r ? "ok" : r.error().message();
}

TEST(SkillPayload, KeyboardAndMouse) {
  struct Case {
    std::string_view why;
    json payload;
    json expected;  // members of the action after the edit
  };
  const Case cases[] = {
      {"keys as texts and numbers", R"({"keyboard_mouse":{"keys":["4",22,"+7"]}})"_json,
       R"({"keyCodes":[4,22,7],"keyboardEnabled":true,"macro":[],"enabled":true})"_json},
      {"negative and 64-bit key codes", R"({"keyCodes":["-1",4294967297]})"_json,
       R"({"keyCodes":[-1,1],"keyboardEnabled":true,"enabled":true})"_json},
      {"empty keys clear the keyboard", R"({"keyboardMouse":{"key_codes":[]}})"_json,
       R"({"keyCodes":[],"keyboardEnabled":false,"macro":[],"enabled":false})"_json},
      {"snake-case mouse button", R"({"mouse":{"left_button":true}})"_json,
       R"({"keyCodes":[],"keyboardEnabled":false,"macro":[],"enabled":true,
           "mouse":{"name":"Jumping","leftButton":{"enabled":true,"mouseButtonKey":"JumpingLeftButton"},
                    "middleButton":{"enabled":false,"mouseButtonKey":"JumpingMiddleButton"},
                    "rightButton":{"enabled":false,"mouseButtonKey":"JumpingRightButton"},
                    "x":0.0,"y":0.0,"wheel":0.0}})"_json},
      {"camel-case object wins", R"({"mouse":{"leftButton":{"enabled":true},"left_button":false}})"_json,
       R"({"enabled":true})"_json},
      {"camel-case non-boolean falls through", R"({"mouse":{"leftButton":1,"left_button":true}})"_json,
       R"({"enabled":true})"_json},
      {"first other name is not a boolean", R"({"mouse":{"left_button":1,"leftButtonEnabled":true}})"_json,
       R"({"enabled":false})"_json},
      {"axes from the payload itself", R"({"x":5})"_json,
       R"({"enabled":true,"macro":[]})"_json},
      {"press duration alone", R"({"press_duration":120})"_json,
       R"({"pressDuration":120,"enabled":false,"keyCodes":[],"macro":[]})"_json},
      {"press duration fraction changes nothing", R"({"pressDuration":1.5})"_json,
       R"({"pressDuration":-1,"enabled":false})"_json},
      {"macro array copied", R"({"macro":[{"k":1}]})"_json,
       R"({"macro":[{"k":1}],"keyCodes":[],"keyboardEnabled":false,"enabled":true})"_json},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    json d = doc();
    ASSERT_EQ(apply(d, c.payload, 1), "ok");
    const json& a = jumping(d);
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(a[key], value) << key;
    EXPECT_FALSE(a.contains("pressType"));
  }
  json d = doc();
  ASSERT_EQ(apply(d, R"({"x":5})"_json, 1), "ok");
  EXPECT_EQ(jumping(d)["mouse"]["x"], 5.0);
  EXPECT_EQ(jumping(d)["mouse"]["x"].type(), json::value_t::number_float);
}

TEST(SkillPayload, MouseCreatedWhenMissing) {
  json d = doc();
  jumping(d).erase("mouse");
  jumping(d)["pressType"] = "click";
  ASSERT_EQ(apply(d, R"({"mouse":{"rightButtonEnabled":true},"pressDuration":5})"_json, 1), "ok");
  EXPECT_EQ(jumping(d)["mouse"], R"({"leftButton":{"enabled":false},"middleButton":{"enabled":false},
      "rightButton":{"enabled":true},"x":0.0,"y":0.0,"wheel":0.0})"_json);
  EXPECT_FALSE(jumping(d).contains("pressType"));
  EXPECT_EQ(jumping(d)["pressDuration"], 5u);
}

TEST(SkillPayload, Reports) {
  json d = doc();
  jumping(d)["xboxAction"]["fixedReport"] = true;
  ASSERT_EQ(apply(d, R"({"xbox360":{"reports":[{"buttons":1}]}})"_json, 3), "ok");
  EXPECT_EQ(jumping(d)["xboxAction"], R"({"enabled":true,"fixedReport":true,"reports":[{"buttons":1}]})"_json);
  EXPECT_EQ(jumping(d)["enabled"], true);
  EXPECT_EQ(jumping(d)["keyCodes"], json::array());  // keyboard members untouched

  d = doc();
  jumping(d)["nsProAction"] = nullptr;
  ASSERT_EQ(apply(d, R"({"reports":[{"dpad":1}]})"_json, 2), "ok");
  EXPECT_EQ(jumping(d)["nsProAction"], R"({"enabled":true,"fixedReport":false,"reports":[{"dpad":1}]})"_json);
}

TEST(SkillPayload, Errors) {
  struct Case {
    std::string_view why;
    json payload;
    std::int32_t device_type;
    std::string group;
    std::string message;
  };
  const std::string p = "JSON parse error: ";
  const Case cases[] = {
      {"text key code", R"({"keys":["W"]})"_json, 1, "LowerBodyActions", p + "Invalid keyboard key code \"W\""},
      {"key code out of 32 bits", R"({"keys":["2147483648"]})"_json, 1, "LowerBodyActions",
       p + "Invalid keyboard key code \"2147483648\""},
      {"double key code", R"({"keys":[4.0]})"_json, 1, "LowerBodyActions",
       p + "keyboard key codes must be integers or integer strings"},
      {"huge key code", R"({"keys":[18446744073709551615]})"_json, 1, "LowerBodyActions",
       p + "keyboard key codes must be integers or integer strings"},
      {"keys not an array", R"({"key_codes":4})"_json, 1, "LowerBodyActions", p + "key_codes/keyCodes must be an array"},
      {"kbm payload not an object", R"({"keyboard_mouse":[1]})"_json, 1, "LowerBodyActions",
       p + "KBM skill payload must be an object"},
      {"ns pro empty reports", R"({"ns_pro":{"reports":[]}})"_json, 2, "LowerBodyActions",
       p + "ns_pro skill payload reports array is empty"},
      {"xbox missing reports", R"({"xbox360":{}})"_json, 3, "LowerBodyActions",
       p + "xbox360 skill payload missing reports array"},
      {"device type 0", R"({})"_json, 0, "LowerBodyActions", p + "Unsupported device_type 0 for apply-skill"},
      {"device type 4", R"({})"_json, 4, "LowerBodyActions", p + "Unsupported device_type 4 for apply-skill"},
      {"missing group first", R"({})"_json, 4, "Nope", p + "Group \"Nope\" not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    json d = doc();
    EXPECT_EQ(apply(d, c.payload, c.device_type, c.group), c.message);
    EXPECT_EQ(d, doc());  // every test comes before the first change
  }
}

}  // namespace skill_test
