#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/codec/mutation.hpp>
#include <zv/codec/templates.hpp>

namespace edits_test {

namespace {

using nlohmann::json;
namespace mu = zv::codec::mutation;

json doc() {
  return R"([{"name":"fullbodyactions","actions":[{"name":"PickUp","pressType":"click","pressDuration":100}]},
             {"name":"joyconmapping"}])"_json;
}

std::string error_of(const zv::codec::CodecResult<void>& r) { return r ? "ok" : r.error().message(); }

TEST(FindGroupAndAction, CaseInsensitiveAsciiOnly) {
  json d = doc();
  EXPECT_TRUE(mu::find_group(d, "FullBodyActions").has_value());
  EXPECT_TRUE(mu::find_group(d, "FULLBODYACTIONS").has_value());
  EXPECT_EQ(mu::find_group(d, "FullBodyAction").error().message(),
            "JSON parse error: Group \"FullBodyAction\" not found");
  json not_array = json::object();
  EXPECT_EQ(mu::find_group(not_array, "x").error().message(),
            "JSON parse error: action set root must be an array");
  auto group = mu::find_group(d, "FullBodyActions");
  EXPECT_TRUE(mu::find_action(**group, "g", "pickup").has_value());
  EXPECT_EQ(mu::find_action(**group, "FULLBODYactions", "Drop").error().message(),
            "JSON parse error: Action \"Drop\" not found in group \"FULLBODYactions\"");
}

TEST(SetActionFields, PressBehaviour) {
  using PT = mu::PressType;
  struct Case {
    std::string_view why;
    std::optional<PT> type;
    std::optional<std::int32_t> duration;
    json press_duration;
    bool press_type_kept;
  };
  const Case cases[] = {
      {"repeated", PT::repeated, std::nullopt, json(-2), false},
      {"press", PT::press, 300, json(-1), false},
      {"click ignores the duration", PT::click, 300, json(100u), false},
      {"duration without value", PT::duration, std::nullopt, json(500u), false},
      {"duration 0", PT::duration, 0, json(500u), false},
      {"duration -5", PT::duration, -5, json(500u), false},
      {"duration 750", PT::duration, 750, json(750u), false},
      {"only a duration of 0", std::nullopt, 0, json(0u), true},
      {"only a negative duration", std::nullopt, -7, json(-7), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    json d = doc();
    mu::ActionFieldEdit edit;
    edit.group = "FullBodyActions";
    edit.action = "PickUp";
    edit.press_type = c.type;
    edit.press_duration = c.duration;
    ASSERT_EQ(error_of(mu::set_action_fields(d, edit)), "ok");
    const json& a = d[0]["actions"][0];
    EXPECT_EQ(a["pressDuration"], c.press_duration);
    EXPECT_EQ(a.contains("pressType"), c.press_type_kept);
  }
}

TEST(SetActionFields, OtherMembers) {
  json d = doc();
  mu::ActionFieldEdit edit;
    edit.group = "FullBodyActions";
    edit.action = "PickUp";
  ASSERT_EQ(error_of(mu::set_action_fields(d, edit)), "ok");
  EXPECT_EQ(d, doc());  // nothing given, nothing changed

  edit.key_codes = std::vector<std::int32_t>{};
  edit.enabled = true;
  edit.sensitivity = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(error_of(mu::set_action_fields(d, edit)), "ok");
  const json& a = d[0]["actions"][0];
  EXPECT_EQ(a["keyCodes"], json::array());
  EXPECT_FALSE(a.contains("keyboardEnabled"));
  EXPECT_EQ(a["enabled"], true);
  EXPECT_EQ(a["sensitivity"], nullptr);

  edit.key_codes = std::vector<std::int32_t>{-3, 4};
  edit.keyboard_enabled = true;
  edit.sensitivity = 0.5;
  ASSERT_EQ(error_of(mu::set_action_fields(d, edit)), "ok");
  EXPECT_EQ(a["keyCodes"], json({-3, 4}));
  EXPECT_EQ(a["keyboardEnabled"], true);
  EXPECT_EQ(a["sensitivity"], 0.5);

  edit.action = "Missing";
  EXPECT_EQ(error_of(mu::set_action_fields(d, edit)),
            "JSON parse error: Action \"Missing\" not found in group \"FullBodyActions\"");
}

TEST(UpsertJoyConEntry, CreatesTheGroupInSecondPlace) {
  json d = doc();
  mu::JoyConEntryEdit edit;
  edit.source = "leftStickUp";
  edit.target_type = "keyboardMouse";
  edit.target_code = "keyboard:26";
  edit.target_value = 1.5;
  ASSERT_EQ(error_of(mu::upsert_joycon_mapping_entry(d, edit)), "ok");
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[1], R"({"name":"JoyConMapping","actions":[],"joyConCustomMapping":{"initialized":true,
                      "enabled":true,"entries":[{"source":"leftStickUp","targetType":"keyboardMouse",
                      "targetCode":"keyboard:26","targetValue":1.5}]}})"_json);
  EXPECT_EQ(d[2]["name"], "joyconmapping");

  json empty = json::array();
  ASSERT_EQ(error_of(mu::upsert_joycon_mapping_entry(empty, edit)), "ok");
  EXPECT_EQ(empty[0]["name"], "JoyConMapping");
}

TEST(UpsertJoyConEntry, ReplaceRemoveAndErrors) {
  json d = R"([{"name":"JoyConMapping","joyConCustomMapping":{"enabled":false,"entries":[
      {"source":"a","targetType":"t","targetCode":"c","targetValue":1},
      {"source":"b","targetType":"t","targetCode":"c"},
      {"source":"a","targetType":"t2","targetCode":"c2"}]}}])"_json;
  mu::JoyConEntryEdit edit;
  edit.source = "a";
  edit.target_type = "x";
  edit.target_code = "y";
  edit.target_vector_x = std::numeric_limits<double>::infinity();
  ASSERT_EQ(error_of(mu::upsert_joycon_mapping_entry(d, edit)), "ok");
  const json& m = d[0]["joyConCustomMapping"];
  EXPECT_EQ(m["initialized"], true);
  EXPECT_EQ(m["enabled"], false);
  EXPECT_EQ(m["entries"][0], (json{{"source", "a"}, {"targetType", "x"}, {"targetCode", "y"}, {"targetVectorX", nullptr}}));
  EXPECT_EQ(m["entries"][2]["targetType"], "t2");  // later duplicate untouched

  mu::JoyConEntryEdit remove;
  remove.source = "a";
  remove.remove = true;
  ASSERT_EQ(error_of(mu::upsert_joycon_mapping_entry(d, remove)), "ok");
  EXPECT_EQ(m["entries"].size(), 1u);
  EXPECT_EQ(m["entries"][0]["source"], "b");
  EXPECT_EQ(error_of(mu::upsert_joycon_mapping_entry(d, remove)),
            "JSON parse error: JoyCon source \"a\" not found");

  // An entry without its target is refused in the codec's own words, and the document, which
  // has no Joy-Con group yet, is left as it was.
  mu::JoyConEntryEdit neither;
  neither.source = "z";
  json untouched = doc();
  EXPECT_EQ(error_of(mu::upsert_joycon_mapping_entry(untouched, neither)),
            "JSON parse error: targetType is required unless the entry is removed");
  neither.target_type = "t";
  EXPECT_EQ(error_of(mu::upsert_joycon_mapping_entry(untouched, neither)),
            "JSON parse error: targetCode is required unless the entry is removed");
  EXPECT_EQ(untouched, doc());

  json bad = R"([{"name":"JoyConMapping","joyConCustomMapping":[]}])"_json;
  EXPECT_EQ(error_of(mu::upsert_joycon_mapping_entry(bad, edit)),
            "JSON parse error: JoyConMapping.joyConCustomMapping must be an object");
  bad = R"([{"name":"JoyConMapping","joyConCustomMapping":{"entries":{}}}])"_json;
  EXPECT_EQ(error_of(mu::upsert_joycon_mapping_entry(bad, edit)),
            "JSON parse error: JoyConMapping.joyConCustomMapping.entries must be an array");
  json object = json::object();
  EXPECT_EQ(error_of(mu::upsert_joycon_mapping_entry(object, edit)),
            "JSON parse error: action set root must be an array");
}

}  // namespace

}  // namespace edits_test
