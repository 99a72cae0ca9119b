// Game-skill manifest checks: one case per rule with the lines it must add, and the counts of
// the summary.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/api/skill_manifest.hpp>

namespace zv::api::skill_manifest {
namespace skill_manifest_test {

using nlohmann::json;
using Lines = std::vector<std::string>;

// A ready keyboard-and-mouse item that passes every rule; cases change one part of it.
json good_item() {
  return json::parse(R"({"game_id":15,"skill_key":"jump","default_name":"Jump","category":"movement",
    "operations":[{"device_type":1,"operation_kind":"single","payload_schema_version":1,
                   "operation_payload":{"keyboard_mouse":{"key_codes":[44],"press_duration":-2}}}]})");
}

GameSkillManifest manifest_of(const json& items) {
  auto m = parse_skill_manifest(json{{"items", items}}.dump());
  EXPECT_TRUE(m.has_value()) << m.error();
  return m.value_or(GameSkillManifest{});
}

Lines errors_of(const json& items) { return validate(manifest_of(items)).errors; }

json with_payload(int device, json payload) {
  json item = good_item();
  item["operations"][0]["device_type"] = device;
  item["operations"][0]["operation_payload"] = std::move(payload);
  return json::array({item});
}

TEST(SkillManifest, EmptyManifestsAreValid) {
  for (const char* text : {"{}", "[]", "[[]]", R"({"items":[],"other":1,"source_games":null})"}) {
    SCOPED_TRACE(text);
    auto m = parse_skill_manifest(text);
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_EQ(validate_skill_manifest(*m).dump(),
              R"({"errors":[],"ok":true,"ready_items":0,"ready_operations":0,"skipped_items":0,"total_items":0})");
  }
  auto bad = parse_skill_manifest(R"({"items":null})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("Invalid game skill manifest JSON: invalid type: null")) << bad.error();
}

TEST(SkillManifest, StatusCountsAndReadyItems) {
  json items = json::array();
  for (const char* status : {"", "ready", "needs_review", "Ready"}) {
    json item = good_item();
    item["skill_key"] = std::string("k") + status;
    if (*status != '\0') item["status"] = status;
    items.push_back(item);
  }
  json review = good_item();
  review["skill_key"] = "review-no-ops";
  review["status"] = "needs_review";
  review.erase("operations");
  items.push_back(review);
  json empty_status = good_item();
  empty_status["skill_key"] = "e";
  empty_status["status"] = "";
  items.push_back(empty_status);

  auto m = manifest_of(items);
  auto report = validate(m);
  EXPECT_EQ(report.errors, (Lines{"items[3].status must be ready or needs_review, got Ready",
                                  "items[5].status must be ready or needs_review, got "}));
  EXPECT_EQ(report.total_items, 6u);
  EXPECT_EQ(report.ready_items, 2u) << "absent and exact ready only";
  EXPECT_EQ(report.skipped_items, 2u);
  EXPECT_EQ(report.ready_operations, 2u);
  auto ready = ready_manifest_items(m);
  ASSERT_EQ(ready.size(), 2u);
  EXPECT_EQ(ready[0].skill_key, "k");
  EXPECT_EQ(ready[1].skill_key, "kready");
}

TEST(SkillManifest, ItemRules) {
  auto changed = [](auto change) {
    json item = good_item();
    change(item);
    return json::array({item});
  };
  struct Case {
    const char* why;
    json items;
    Lines lines;
  };
  const std::string long_key(129, 'k');
  const Case cases[] = {
      {"game id zero", changed([](json& i) { i["game_id"] = 0; }), {"items[0].game_id must be positive"}},
      {"blank and too long are separate rules", changed([](json& i) { i["skill_key"] = std::string(200, ' '); }),
       {"items[0].skill_key is required", "items[0].skill_key must be 128 characters or less"}},
      {"129-character key", changed([&](json& i) { i["skill_key"] = long_key; }),
       {"items[0].skill_key must be 128 characters or less"}},
      {"blank name", changed([](json& i) { i["default_name"] = "\u3000"; }), {"items[0].default_name is required"}},
      {"100 Chinese characters count as 100", changed([](json& i) {
         std::string name;
         for (int k = 0; k < 100; ++k) name += "跳";
         i["default_name"] = name;
       }),
       {}},
      {"category not in the list", changed([](json& i) { i["category"] = "Movement"; }),
       {"items[0].category must be one of movement, combat, interaction, camera, view, menu, system, vehicle, "
        "item"}},
      {"too many and too long aliases", changed([&](json& i) {
         i["aliases"] = json::array();
         for (int k = 0; k < 21; ++k) i["aliases"].push_back("a");
         i["aliases"][2] = long_key;
       }),
       {"items[0].aliases must contain at most 20 items", "items[0].aliases[2] must be 128 characters or less"}},
      {"ready without operations", changed([](json& i) { i.erase("operations"); }),
       {"items[0].operations must not be empty for ready skills"}},
      {"four operations, one device type twice", changed([](json& i) {
         json op = i["operations"][0];
         i["operations"] = json::array();
         for (int d : {1, 1, 2, 3}) {
           op["device_type"] = d;
           i["operations"].push_back(op);
         }
       }),
       {"items[0].operations must contain at most 3 entries",
        "items[0].operations contains duplicate device_type 1",
        "items[0].operations[2].operation_payload cannot include other device payloads",
        "items[0].operations[2].operation_payload.ns_pro is required",
        "items[0].operations[3].operation_payload cannot include other device payloads",
        "items[0].operations[3].operation_payload.xbox360 is required"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto lines = errors_of(c.items);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(SkillManifest, DuplicatesAndTranslations) {
  json a = good_item();
  json b = good_item();
  json blank1 = good_item();
  blank1["skill_key"] = "";
  json blank2 = blank1;
  b["translations"] = json::parse(R"([{"locale":"de","name":"Springen"},{"locale":"DE","name":"x"},
      {"locale":"de","name":" "},{"locale":"","name":"n","aliases":[1]}])");
  b["translations"][3]["aliases"] = json::array();
  for (int k = 0; k < 21; ++k) b["translations"][3]["aliases"].push_back("a");
  b["translations"][1]["locale"] = std::string(17, 'x');
  EXPECT_EQ(errors_of(json::array({a, b, blank1, blank2})),
            (Lines{"duplicate skill in manifest: 15:jump",
                   "items[1].translations[1].locale must be 1..16 characters",
                   "items[1].translations contains duplicate locale de",
                   "items[1].translations[2].name must be 1..255 characters",
                   "items[1].translations[3].locale must be 1..16 characters",
                   "items[1].translations[3].aliases must contain at most 20 items",
                   "items[2].skill_key is required", "items[3].skill_key is required"}));
}

TEST(SkillManifest, OperationRules) {
  json item = good_item();
  item["operations"][0]["device_type"] = 4;
  item["operations"][0]["operation_kind"] = "Single";
  item["operations"][0]["payload_schema_version"] = 2;
  item["operations"][0]["summary"] = std::string(513, 's');
  EXPECT_EQ(errors_of(json::array({item})),
            (Lines{"items[0].operations[0].device_type must be 1, 2, or 3",
                   "items[0].operations[0].operation_kind must be single, multi, or macro",
                   "items[0].operations[0].payload_schema_version must be 1",
                   "items[0].operations[0].summary must be 512 characters or less"}))
      << "an unknown device type gets no payload rule";
}

TEST(SkillManifest, PayloadRules) {
  const std::string op = "items[0].operations[0]";
  struct Case {
    const char* why;
    int device;
    const char* payload;
    Lines lines;
  };
  const Case cases[] = {
      {"other device present even as null", 1, R"({"keyboard_mouse":{},"ns_pro":null})",
       {op + ".operation_payload cannot include other device payloads"}},
      {"own payload missing", 1, R"({"xbox360":{}})",
       {op + ".operation_payload cannot include other device payloads",
        op + ".operation_payload.keyboard_mouse is required"}},
      {"press duration bounds", 1, R"({"keyboard_mouse":{"pressDuration":-3}})",
       {op + ".keyboard_mouse.press_duration must be an integer in -2..60000"}},
      {"fractional press duration", 1, R"({"keyboard_mouse":{"press_duration":2.5}})",
       {op + ".keyboard_mouse.press_duration must be an integer in -2..60000"}},
      {"snake-case name wins", 1, R"({"keyboard_mouse":{"press_duration":5,"pressDuration":"x"}})", {}},
      {"key codes element out of range", 1, R"({"keyboard_mouse":{"key_codes":[4,300]}})",
       {op + ".keyboard_mouse.key_codes[1] must be an integer in 0..255"}},
      {"key codes as text", 1, R"({"keyboard_mouse":{"keyCodes":"4"}})",
       {op + ".keyboard_mouse.key_codes must be an array"}},
      {"mouse members", 1, R"({"keyboard_mouse":{"mouse":{"x":1,"y":-1,"wheel":1.01,"left_button":1}}})",
       {op + ".keyboard_mouse.mouse.left_button must be boolean",
        op + ".keyboard_mouse.mouse.wheel must be a number in -1..1"}},
      {"mouse not an object", 1, R"({"keyboard_mouse":{"mouse":[]}})",
       {op + ".keyboard_mouse.mouse must be an object"}},
      {"macro steps", 1,
       R"({"keyboard_mouse":{"macro":[3,{"delay":60001,"cardKind":"PresetHold","keyCodes":[256],
           "rightButtonEnabled":"y","mouseX":2,"duration":0}]}})",
       {op + ".keyboard_mouse.macro[0] must be an object",
        op + ".keyboard_mouse.macro[1].delay must be an integer in 0..60000",
        op + ".keyboard_mouse.macro[1].cardKind is invalid",
        op + ".keyboard_mouse.macro[1].keyCodes[0] must be an integer in 0..255",
        op + ".keyboard_mouse.macro[1].rightButtonEnabled must be boolean",
        op + ".keyboard_mouse.macro[1].mouseX must be a number in -1..1"}},
      {"macro not an array", 1, R"({"keyboard_mouse":{"macro":{}}})",
       {op + ".keyboard_mouse.macro must be an array"}},
      {"switch reports empty", 2, R"({"ns_pro":{"reports":[]}})", {op + ".ns_pro.reports must be a non-empty array"}},
      {"switch payload not an object", 2, R"({"ns_pro":[]})", {op + ".operation_payload.ns_pro is required"}},
      {"switch report members", 2,
       R"({"ns_pro":{"reports":["x",{"buttons":[{"button":"A"},{},7],"dpad":9,"leftStickX":256,
           "rightStickY":0,"delay":1,"duration":2,"cardKind":"normal"}]}})",
       {op + ".ns_pro.reports[0] must be an object", op + ".ns_pro.reports[1].buttons[0].button must be boolean",
        op + ".ns_pro.reports[1].buttons[1].button is required", op + ".ns_pro.reports[1].buttons[2] must be an object",
        op + ".ns_pro.reports[1].dpad must be an integer in 0..8",
        op + ".ns_pro.reports[1].leftStickX must be an integer in 0..255"}},
      {"xbox report members", 3,
       R"({"xbox360":{"reports":[{"buttons":65536,"leftStickX":-32768,"rightTrigger":-1,"duration":60000,
           "cardKind":"normal "}]}})",
       {op + ".xbox360.reports[0].buttons must be an integer in 0..65535",
        op + ".xbox360.reports[0].rightTrigger must be an integer in 0..255",
        op + ".xbox360.reports[0].cardKind is invalid"}},
      {"xbox with a switch payload", 3, R"({"ns_pro":{},"xbox360":{"reports":[{}]}})",
       {op + ".operation_payload cannot include other device payloads"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(errors_of(with_payload(c.device, json::parse(c.payload))), c.lines);
  }
}

TEST(SkillManifest, SwitchReportKeepsJudgingAfterFourteenButtons) {
  json buttons = json::array();
  for (int k = 0; k < 15; ++k) buttons.push_back(json{{"button", true}});
  buttons[14] = json::object();
  json payload{{"ns_pro", {{"reports", json::array({json{{"buttons", buttons}}})}}}};
  const std::string r = "items[0].operations[0].ns_pro.reports[0]";
  EXPECT_EQ(errors_of(with_payload(2, payload)),
            (Lines{r + ".buttons must contain at most 14 entries", r + ".buttons[14].button is required"}));
}

TEST(SkillManifest, ValueChecks) {
  struct Case {
    const char* value;
    bool in_range;  // -5..5
  };
  const Case cases[] = {{"-5", true}, {"5", true}, {"6", false}, {"3.0", false}, {"\"3\"", false},
                        {"true", false}, {"null", false}, {"18446744073709551615", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Lines lines;
    check_integer_range(lines, json::parse(c.value), -5, 5, "v");
    EXPECT_EQ(lines.empty(), c.in_range);
    if (!c.in_range) {
      EXPECT_EQ(lines, Lines{"v must be an integer in -5..5"});
    }
  }
  Lines lines;
  check_unit_number(lines, json::parse("-1.0"), "u");
  check_unit_number(lines, json::parse("\"1\""), "u");
  check_card_kind(lines, json::parse("\"terminalRepeatedClick\""), "c");
  check_card_kind(lines, json::parse("1"), "c");
  EXPECT_EQ(lines, (Lines{"u must be a number in -1..1", "c is invalid"}));
}

}  // namespace skill_manifest_test
}  // namespace zv::api::skill_manifest
