// The Joy-Con 2 reports and printouts, text and JSON, with the examples they are known by.
#include <gtest/gtest.h>

#include "capture.hpp"

#include <expected>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include <zv/ble/jc2_exchange.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_jc2/shared.hpp>
#include <zv/cli/jc2/query.hpp>
#include <zv/cli/printers/jc2_imu.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::cli::commands::ble {
namespace reports_test {

namespace pj = zv::protocol::jc2;
using Bytes = std::vector<std::uint8_t>;

// A payload: state 9, both linked, batteries 255 and 80, RSSI -60 and 127, colours, passthrough.
const Bytes status_payload{9, 1, 0, 255, 80, 0xC4, 0x7F, 255, 128, 0, 1, 2, 3, 1};

// The query rows' printers of `ble jc2`, as the reports were called before.
void print_status_report(bool json, const Bytes& payload) { ASSERT_TRUE(jc2::status_shown.ble(payload, json)); }
void print_detail_report(bool json, const Bytes& payload) { ASSERT_TRUE(jc2::detail_shown.ble(payload, json)); }
std::expected<void, std::string> print_family_report(bool json, const Bytes& payload) {
  return jc2::family_shown.ble(payload, json);
}

TEST(Jc2ExchangeTable, StateOfAnAcknowledgement) {
  const Bytes nine{9};
  EXPECT_EQ(zv::ble::jc2_exchange::jc2_state_byte(nine), 0xFF);
  EXPECT_EQ(zv::ble::jc2_exchange::jc2_state_name(0xFF), "UNKNOWN");
  EXPECT_EQ(zv::ble::jc2_exchange::jc2_state_name(1), "SCANNING");
}

TEST(Jc2Reports, StatusAndDetailInTextAndJson) {
  auto o = pj::Jc2Status::parse(status_payload, pj::Jc2Status::UnknownState::keep)->detail_json_value();
  EXPECT_EQ(o["state"], 9);
  EXPECT_EQ(o["state_name"], "UNKNOWN");
  EXPECT_EQ(o["left_rssi"], -60);
  EXPECT_EQ(o["right_rssi"], 127);
  EXPECT_EQ(o["left_color"], nlohmann::json::array({255, 128, 0}));

  auto status = capture([] { print_status_report(false, status_payload); });
  EXPECT_NE(status.out.find("JC2 state: 255 (UNKNOWN) left=true right=false passthrough=true"), std::string::npos)
      << status.out;

  auto status_json = capture([] { print_status_report(true, status_payload); });
  EXPECT_EQ(status_json.out,
            "{\n  \"left_battery\": 255,\n  \"left_color\": [\n    255,\n    128,\n    0\n  ],\n"
            "  \"left_connected\": true,\n  \"left_rssi\": -60,\n  \"ok\": true,\n  \"passthrough_enabled\": true,\n"
            "  \"right_battery\": 80,\n  \"right_color\": [\n    1,\n    2,\n    3\n  ],\n  \"right_connected\": false,\n"
            "  \"right_rssi\": 127,\n  \"state\": 9,\n  \"state_name\": \"UNKNOWN\"\n}\n");

  auto detail = capture([] { print_detail_report(false, status_payload); });
  EXPECT_EQ(detail.out,
            "State      : 255 (UNKNOWN)\nLeft  conn : true\nRight conn : false\nLeft  batt : 255%\n"
            "Right batt : 80%\nLeft  RSSI : -60 dBm\nRight RSSI : 127 dBm\nLeft  RGB  : [255,128,0]\n"
            "Right RGB  : [1,2,3]\nPassthrough: true\n");
  auto detail_json = capture([] { print_detail_report(true, status_payload); });
  EXPECT_EQ(detail_json.out.find("\"ok\""), std::string::npos);

  // A longer payload reads like its first 14 bytes.
  Bytes longer = status_payload;
  longer.resize(20, 0xEE);
  EXPECT_EQ(capture([&] { print_detail_report(false, longer); }).out, detail.out);
}

TEST(Jc2Reports, AShortOrBadAnswerIsAnErrorValueInEachTreesWords) {
  const Bytes short_status(status_payload.begin(), status_payload.end() - 1);
  Bytes state_eight = status_payload;
  state_eight[0] = 8;
  const std::string too_short = pj::Jc2ProtocolError::payload_too_short(14, 13).message();
  const struct {
    const char* why;
    const jc2::Shown& printers;
    Bytes payload;
    std::optional<std::string> ble, usb;  // nothing: printed
  } cases[] = {
      {"a short status", jc2::status_shown, short_status, "QUERY_DETAIL payload too short: 13 bytes",
       "JC2 protocol error: " + too_short},
      {"a short detail", jc2::detail_shown, short_status, "QUERY_DETAIL payload too short: 13 bytes",
       "JC2 protocol error: " + too_short},
      {"a state above 7 is kept over BLE and refused over USB", jc2::status_shown, state_eight, std::nullopt,
       "JC2 protocol error: " + pj::Jc2Status::parse(state_eight).error().message()},
      {"a short family answer", jc2::family_shown, Bytes{1}, "JC2 payload too short: expected 2, got 1",
       "JC2 protocol error: JC2 payload too short: expected 2, got 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (bool json : {false, true}) {
      std::expected<void, std::string> ble, usb;
      const auto ble_out = capture([&] { ble = c.printers.ble(c.payload, json); }).out;
      const auto usb_out = capture([&] { usb = c.printers.usb(c.payload, json); }).out;
      EXPECT_EQ(ble ? std::nullopt : std::optional(ble.error()), c.ble);
      EXPECT_EQ(usb ? std::nullopt : std::optional(usb.error()), c.usb);
      if (c.ble) {
        EXPECT_EQ(ble_out, "") << "nothing printed of a refused answer";
      }
      if (c.usb) {
        EXPECT_EQ(usb_out, "") << "nothing printed of a refused answer";
      }
    }
  }
}

TEST(Jc2Reports, FamilyReportAndItsDecodeErrors) {
  const Bytes one_zero{1, 0};
  EXPECT_EQ(capture([&] { ASSERT_TRUE(print_family_report(false, one_zero)); }).out,
            "Left  family: original_path\nRight family: unknown\n");
  EXPECT_EQ(capture([&] { ASSERT_TRUE(print_family_report(true, one_zero)); }).out,
            "{\n  \"left\": \"original_path\",\n  \"left_name\": \"original_path\",\n  \"right\": \"unknown\",\n"
            "  \"right_name\": \"unknown\"\n}\n");
  for (const Bytes& bad : {Bytes{3, 0}, Bytes{0, 3}, Bytes{1}}) {
    auto p = capture([&] { EXPECT_FALSE(print_family_report(false, bad)); });
    EXPECT_EQ(p.out, "");
  }
  EXPECT_EQ(print_family_report(false, Bytes{1}).error(), "JC2 payload too short: expected 2, got 1");
  EXPECT_EQ(print_family_report(false, Bytes{0, 3}).error(), "unknown JC2 device family 0x03");
}

TEST(Jc2Reports, MappingOptionBytesAndPrintouts) {
  struct Case {
    std::array<std::uint8_t, 4> stored;
    unsigned stab, mouse, combo;
    std::string_view haptic;
  };
  for (const auto& c : {Case{{0, 0, 0, 0}, 6, 6, 3, "long"}, Case{{11, 1, 6, 1}, 10, 0, 5, "off"},
                        Case{{12, 255, 1, 4}, 10, 10, 5, "long"}, Case{{1, 2, 9, 2}, 0, 1, 5, "short"}}) {
    pj::Jc2MappingV7Config t;
    t.reserved = c.stored;
    const auto o = jc2::mapping_options(t);
    EXPECT_EQ(std::tuple(o.stab_sensitivity, o.imu_mouse_sensitivity, o.punch_combo_window_level, o.punch_haptic),
              std::tuple(c.stab, c.mouse, c.combo, c.haptic));
  }

  auto table = pj::Jc2MappingV7Config::default_template();
  table.crc16 = 0x0A3F;
  auto text = capture([&] { jc2::print_mapping_v7(false, "mapping_get", table); });
  EXPECT_NE(text.out.find("crc=0x0a3f"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("mapping_get"), std::string::npos);
  EXPECT_NE(text.out.find(table.write_json(true) + "\n"), std::string::npos);

  auto line = capture([&] { jc2::print_mapping_v7(true, "mapping_get", table); });
  ASSERT_EQ(std::count(line.out.begin(), line.out.end(), '\n'), 1) << "one JSON line only";
  auto j = nlohmann::json::parse(line.out);
  EXPECT_EQ(j["action"], "mapping_get");
  EXPECT_EQ(j["schema"], "v0.07");
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["mapping"]["crc16"], 0x0A3F);
  EXPECT_TRUE(line.out.starts_with(R"({"action":"mapping_get","imu_mouse_sensitivity":)")) << line.out;

  auto legacy = pj::Jc2MappingConfig::default_config();
  legacy.checksum = 0x07;
  EXPECT_NE(capture([&] { jc2::print_legacy_mapping_write(false, "write_mapping", legacy); })
                .out.find("JC2 mapping written via BLE (checksum=0x07)."),
            std::string::npos);
  auto lj = nlohmann::json::parse(capture([&] { jc2::print_legacy_mapping_write(true, "set_mapping", legacy); }).out);
  EXPECT_EQ(lj["checksum"], "0x07");
  EXPECT_EQ(lj["mapping"].size(), 41u);

  EXPECT_EQ(jc2::format_pressed_buttons(0x0003, 0), "Up,Down");
  EXPECT_EQ(jc2::format_pressed_buttons(0x0003, 1), "Plus");
  EXPECT_EQ(jc2::format_pressed_buttons(0x1800, 1), "A,SR");
  EXPECT_EQ(jc2::format_pressed_buttons(0x0001, 1), "-");
  EXPECT_EQ(jc2::format_pressed_buttons(0xFFFF, 2), "-");
}

TEST(Jc2Reports, ImuSettingsInTextAndJson) {
  pj::ImuAimConfig aim;
  aim.enabled = 2;
  aim.target_device = 0xFF;
  aim.activation_mode = 1;
  aim.imu_side = 2;
  aim.scale_x = 3000;
  aim.scale_y = -3000;
  aim.deadzone_pct = 10;
  aim.flags = 0xFC;
  aim.anti_deadzone = 0;
  EXPECT_EQ(capture([&] { printers::print_ble_jc2_imu_aim(false, aim); }).out,
            "Enabled : true\nTarget  : 255 (both)\nMode    : 1 (toggle)\nSource  : side=0 type=0 id=0\n"
            "IMU side: 2 (first-active)\nScale   : x=3000 y=-3000 (sensitivity x=3 y=custom)\nDeadzone: 10%\n"
            "Anti-deadzone: 9000\nInvert  : x=false y=false\n");
  const auto j = aim.to_json_value();
  EXPECT_EQ(j["sensitivity_x"], 3);
  EXPECT_TRUE(j["sensitivity_y"].is_null());
  EXPECT_EQ(j["anti_deadzone"], 9000);
  const auto aim_text = capture([&] { printers::print_ble_jc2_imu_aim(true, aim); }).out;
  EXPECT_TRUE(aim_text.starts_with("{\n  \"activation_mode\": 1,")) << aim_text;
  EXPECT_NE(aim_text.find("\"target_name\": \"both\"\n}\n"), std::string::npos) << aim_text;

  for (auto [stored, shown] : {std::pair{0, 9000}, {1, 0}, {32768, 32767}, {40000, 9000}})
    EXPECT_EQ(pj::ImuAimConfig{.anti_deadzone = static_cast<std::uint16_t>(stored)}.effective_anti_deadzone(), shown)
        << stored;
  for (auto [scale, text] : {std::pair{2999, "custom"}, {3001, "custom"}, {0, "custom"}, {4000, "5"}, {2000, "1"}})
    EXPECT_EQ(printers::imu_aim_level_text(static_cast<std::int16_t>(scale)), text);
  for (auto [t, name] : {std::pair{0, "unknown"}, {1, "unknown"}, {2, "nspro"}, {3, "xbox360"}, {4, "unknown"}})
    EXPECT_EQ(jc2::imu_aim_target_name(static_cast<std::uint8_t>(t)), name);

  pj::ImuMouseConfig mouse;
  mouse.sensitivity = 255;
  mouse.flags = 0xFC;
  EXPECT_EQ(capture([&] { printers::print_ble_jc2_imu_mouse(false, mouse); }).out,
            "Enabled    : false\nMode       : 0 (hold)\nSource     : side=0 type=0 id=0\nIMU side   : 0 (right)\n"
            "Sensitivity: inherit\nInvert     : x=false y=false\n");
  EXPECT_EQ(mouse.to_json_value()["sensitivity"], "inherit");
  EXPECT_EQ(mouse.to_json_value()["flags"], 252);
  mouse.sensitivity = 200;
  EXPECT_EQ(mouse.to_json_value()["sensitivity"], 200);

  pj::ImuGestureConfig g{3, 12, 4};
  EXPECT_EQ(capture([&] { printers::print_ble_jc2_imu_gesture(false, g); }).out,
            "Channel                 : 3 (unknown)\nLegacy punch sensitivity: 12\nStab sensitivity        : 4\n");
  EXPECT_EQ(capture([&] { printers::print_ble_jc2_imu_gesture(true, g); }).out,
            "{\n  \"channel\": 3,\n  \"channel_name\": \"unknown\",\n  \"legacy_punch_sensitivity\": 12,\n"
            "  \"stab_sensitivity\": 4\n}\n");
  // The session prints the gesture channel as a header and dimmed details, or the same JSON.
  EXPECT_EQ(capture([&] { printers::print_session_imu_gesture(true, g); }).out,
            capture([&] { printers::print_ble_jc2_imu_gesture(true, g); }).out);
}

TEST(SessionTexts, StatusFamilyAndEvents) {
  auto s = pj::parse_status_payload(Bytes{4, 1, 0, 255, 80, 0xC4, 0x7F, 255, 128, 0, 1, 2, 3, 0});
  ASSERT_TRUE(s);
  EXPECT_EQ(printers::format_jc2_status(*s),
            "JC2 detail: state=BOTH_CONNECTED (left=connected, right=not connected)\n"
            "  Left  : connected battery=unknown rssi=-60 dBm color=#ff8000\n"
            "  Right : not connected battery=80% rssi=unknown color=#010203\n"
            "  Passthrough: false");
  EXPECT_EQ(printers::format_jc2_state_line(*s), "state=BothConnected left=true right=false passthrough=false");

  EXPECT_EQ(printers::format_jc2_family({1, 0}),
            "JC2 family: left=original_path (原装 Joy-Con 2 路径), right=unknown/not connected");
  EXPECT_EQ(printers::family_label("right", {0, 2}),
            "JC2 right connected: third_party (第三方兼容手柄); left=unknown/not connected, right=third_party "
            "(第三方兼容手柄)");
  EXPECT_EQ(printers::family_label("both", {1, 2}).substr(0, 42), "JC2 both connected: unknown/not connected;");

  const auto reply = nlohmann::json::parse(R"({"family":{"left_name":5,"left":"third_party","right":"original_path"}})");
  EXPECT_EQ(*printers::format_family_report(reply),
            "JC2 family: left=unknown/not connected, right=original_path (原装 Joy-Con 2 路径)");
  EXPECT_FALSE(printers::format_family_report(nlohmann::json::object()));
  EXPECT_FALSE(printers::format_family_report_json("left", nlohmann::json::object()));

  using nlohmann::json;
  EXPECT_EQ(device_common::jc2_connected_side(json::parse(R"({"event":"info_rx","data":{"name":"jc2-connected"}})")),
            "unknown");
  EXPECT_EQ(device_common::jc2_connected_side(json::parse(R"({"event":"info_rx","data":{"type":"0x8a","side":"left"}})")),
            "left");
  EXPECT_FALSE(device_common::jc2_connected_side(json::parse(R"({"event":"info_rx"})")));
  EXPECT_FALSE(device_common::jc2_connected_side(json::parse(R"({"event":"info_rx","data":{"type":"0x8b"}})")));
  EXPECT_EQ(device_common::connection_side_word(7), "unknown");
  EXPECT_EQ(device_common::connection_side_word(255), "both");
}

}  // namespace reports_test
}  // namespace zv::cli::commands::ble
