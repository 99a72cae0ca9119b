/*
 * Checks JC2 command frames, status and input records, IMU settings, device families and error
 * texts. Fixed byte strings go into a parser, and the resulting fields, JSON or rewritten bytes
 * are compared with known values. The length rules differ: the status and IMU settings parsers
 * need a minimum and tolerate more, while the input state must have its exact size. Setters are
 * tested for what they store and for leaving the old value alone when they refuse a new one.
 */
#include "zv/protocol/jc2.hpp"

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include <zv/core/debug.hpp>

#include "test_util.hpp"
#include "zv/protocol/jc2_backend_error.hpp"

namespace zv::protocol::jc2 {
namespace jc2_test {

using test::hex;
using Kind = Jc2ProtocolError::Kind;

TEST(Jc2CommandFrame, SubCommandThenParameters) {
  // A frame is the sub-command byte followed directly by its parameters, with no length or
  // checksum: command 10 with 03 FF gives 0A 03 FF.
  EXPECT_EQ(encode_command_frame(Jc2SubCommand::QUERY_DETAIL), hex("03"));
  EXPECT_EQ(encode_command_frame(10, hex("03 FF")), hex("0A 03 FF"));
  EXPECT_EQ(sub_command_name(3), "QUERY_DETAIL");
  // Codes that belong to no command, here 2, 11 and 26, yield an empty result and not a
  // placeholder.
  EXPECT_FALSE(sub_command_name(2));
  EXPECT_FALSE(sub_command_name(11));
  EXPECT_FALSE(sub_command_from_byte(26));
}

TEST(Jc2CommandFrame, WhichAcknowledgementsCarryTheLinkState) {
  using S = Jc2SubCommand;
  // The link requests answer with the state they left the links in; a query answers with its
  // record, whose first byte is no state (a family code, a table length).
  const std::set<S> with_state{S::DEACTIVATE,  S::ACTIVATE,        S::DISCONNECT, S::STOP_SCAN,
                               S::RESUME_SCAN, S::SET_PASSTHROUGH, S::RUMBLE,     S::SET_IMU_ENABLE};
  // Walking through all 256 byte values brings a newly added command under this test by itself. If
  // its acknowledgement carries the link state, it must be added to with_state.
  for (unsigned b = 0; b < 256; ++b) {
    const auto sub = sub_command_from_byte(static_cast<std::uint8_t>(b));
    if (!sub) continue;
    SCOPED_TRACE(*sub_command_name(static_cast<std::uint8_t>(b)));
    EXPECT_EQ(ack_reports_state(*sub), with_state.contains(*sub));
  }
}

TEST(Jc2Status, DecodesTheQuotedRecord) {
  // Signal strengths are signed bytes: C4 is 196 - 256 = -60 and B0 is 176 - 256 = -80. The
  // right-hand connected byte is 02, which counts as true just like 01.
  auto s = parse_status_payload(hex("04 01 02 64 50 C4 B0 FF 00 00 00 00 FF 01"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->state, Jc2State::BothConnected);
  EXPECT_TRUE(s->left_connected);
  EXPECT_TRUE(s->right_connected);
  EXPECT_EQ(s->left_battery, 100);
  EXPECT_EQ(s->right_battery, 80);
  EXPECT_EQ(s->left_rssi, -60);
  EXPECT_EQ(s->right_rssi, -80);
  EXPECT_EQ(s->left_color, (std::array<std::uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(s->right_color, (std::array<std::uint8_t, 3>{0, 0, 255}));
  EXPECT_TRUE(s->passthrough_enabled);
  EXPECT_EQ(s->serialize(),
            R"({"state":"BothConnected","left_connected":true,"right_connected":true,"left_battery":100,)"
            R"("right_battery":80,"left_rssi":-60,"right_rssi":-80,"left_color":[255,0,0],"right_color":[0,0,255],)"
            R"("passthrough_enabled":true})");
  // The display name is spelled differently from the name in the JSON above, and a number without
  // a state gives UNKNOWN.
  EXPECT_EQ(display_name(s->state), "BOTH_CONNECTED");
  EXPECT_EQ(state_display_name(9), "UNKNOWN");
}

TEST(Jc2Status, RefusesShortAndUnknownState) {
  auto bytes = hex("04 01 02 64 50 C4 B0 FF 00 00 00 00 FF 01 AA BB CC DD EE FF");
  EXPECT_TRUE(parse_status_payload(bytes));  // 20 bytes: only the first 14 count
  // The bytes are valid as a whole, so each refusal in this loop can only come from the length.
  for (std::size_t n = 0; n < 14; ++n) {
    auto r = parse_status_payload(std::span(bytes).first(n));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Jc2ProtocolError::payload_too_short(14, n));
  }
  EXPECT_EQ(parse_status_payload(hex("04 01 02 64 50 C4 B0 FF 00 00 00 00 FF")).error().message(),
            "JC2 payload too short: expected 14, got 13");
  bytes[0] = 8;
  EXPECT_EQ(parse_status_payload(bytes).error().message(), "unknown JC2 state 0x08");
}

TEST(Jc2Status, BytesBothWaysAndTheTwoJsonForms) {
  // FF as a battery level stays 255, while 7F as a signal strength is the largest signed byte,
  // 127. This catches a mix-up of signed and unsigned fields.
  const auto bytes = hex("04 01 00 FF 50 C4 7F FF 80 00 01 02 03 01");
  auto s = Jc2Status::parse(bytes);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->to_bytes(), bytes);
  // Unlike serialize, this form sorts its keys and gives the state as a number with its display
  // name beside it.
  EXPECT_EQ(s->detail_json_value().dump(),
            R"({"left_battery":255,"left_color":[255,128,0],"left_connected":true,"left_rssi":-60,)"
            R"("passthrough_enabled":true,"right_battery":80,"right_color":[1,2,3],"right_connected":false,)"
            R"("right_rssi":127,"state":4,"state_name":"BOTH_CONNECTED"})");
  EXPECT_EQ(core::to_debug(*s),
            "Jc2Status { state: BothConnected, left_connected: true, right_connected: false, left_battery: 255, "
            "right_battery: 80, left_rssi: -60, right_rssi: 127, left_color: [255, 128, 0], right_color: [1, 2, 3], "
            "passthrough_enabled: true }");
  // Any non-zero flag byte reads as true and writes back as 1.
  auto loose = bytes;
  loose[1] = 7;
  EXPECT_EQ(Jc2Status::parse(loose)->to_bytes(), bytes);
}

TEST(Jc2Status, AnUnknownStateIsKeptOnlyWhenAsked) {
  auto bytes = hex("09 01 00 FF 50 C4 7F FF 80 00 01 02 03 01");
  EXPECT_EQ(Jc2Status::parse(bytes).error().message(), "unknown JC2 state 0x09");
  // With keep, the raw number stays in the state field even though no named state matches it. That
  // is what lets it be written back as 09 and shown as 9 with the name UNKNOWN.
  auto kept = Jc2Status::parse(bytes, Jc2Status::UnknownState::keep);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->to_bytes(), bytes) << "the state byte goes back as it came";
  EXPECT_EQ(kept->detail_json_value()["state"], 9);
  EXPECT_EQ(kept->detail_json_value()["state_name"], "UNKNOWN");
  EXPECT_EQ(Jc2Status::parse(std::span(bytes).first(13), Jc2Status::UnknownState::keep).error(),
            Jc2ProtocolError::payload_too_short(14, 13))
      << "keeping a state does not loosen the length";
}

TEST(Jc2InputState, DecodesSticksButtonsAndSides) {
  // Values are little-endian and signed: FF 7F is 32767 and 00 80 is -32768, the two ends of a
  // stick axis, and FE FF is -2.
  auto bytes = hex("00 07 00 20 00 FF 7F 00 80 01 02 01 00 02 00 03 00 FF FF FE FF FD FF");
  auto s = parse_input_state_payload(bytes);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->seq, 7);
  EXPECT_EQ(s->stick_x, 32767);
  EXPECT_EQ(s->stick_y, -32768);
  EXPECT_EQ(s->accel, (std::array<std::int16_t, 3>{1, 2, 3}));
  EXPECT_EQ(s->gyro, (std::array<std::int16_t, 3>{-1, -2, -3}));
  EXPECT_EQ(button_names(s->side, s->buttons), (std::vector<std::string_view>{"Capture"}));
  // Names depend on the side, and bits without a name are skipped silently. On side 1, 0x000810
  // sets bits 4 and 11, which gives A and Home. Side 0xFF is accepted by the parser but has no
  // button names, even with 24 bits set.
  EXPECT_TRUE(button_names(0, 0x010000).empty());
  EXPECT_TRUE(button_names(1, 0x010000).empty());
  EXPECT_EQ(button_names(1, 0x000810), (std::vector<std::string_view>{"A", "Home"}));
  EXPECT_TRUE(button_names(0xFF, 0xFFFFFF).empty());

  bytes[0] = 0xFF;
  EXPECT_TRUE(parse_input_state_payload(bytes));
  bytes[0] = 2;
  EXPECT_EQ(parse_input_state_payload(bytes).error().message(), "unknown JC2 side 0x02");
  bytes[0] = 0;
  auto longer = bytes;
  longer.push_back(0);
  // One byte too many is refused just like one too few, in contrast to the status record.
  EXPECT_EQ(parse_input_state_payload(longer).error(), Jc2ProtocolError::length_mismatch(23, 24));
  for (std::size_t n = 0; n < 23; ++n)
    EXPECT_EQ(parse_input_state_payload(std::span(bytes).first(n)).error(), Jc2ProtocolError::length_mismatch(23, n));
}

TEST(Jc2ImuSettings, RoundTripKeepsUninterpretedBytes) {
  // B8 0B at offset 8 is 0x0BB8 = 3000, which is aim level 3. Writing the config back must return
  // all 16 bytes, whether or not the parser gives them a meaning.
  auto aim_bytes = hex("5A 01 FF 01 01 02 01 02 B8 0B D0 07 1E F3 29 23");
  auto aim = parse_imu_aim_config(aim_bytes);
  ASSERT_TRUE(aim);
  EXPECT_EQ(aim->scale_x, 3000);
  EXPECT_EQ(imu_aim_level_from_raw(static_cast<std::uint16_t>(aim->scale_x)), 3);
  EXPECT_TRUE(aim->invert_x());
  EXPECT_TRUE(aim->invert_y());
  auto back = aim->to_bytes();
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.end()), aim_bytes);

  auto mouse_bytes = hex("77 01 00 01 01 06 00 05 03 AA BB CC");
  auto mouse = parse_imu_mouse_config(mouse_bytes);
  ASSERT_TRUE(mouse);
  EXPECT_EQ(mouse->to_owned(), mouse_bytes);

  // Three bytes are enough here, with the sensitivity in the third; the trailing FF is ignored.
  auto gesture = parse_imu_gesture_config(hex("02 05 09 FF"));
  ASSERT_TRUE(gesture);
  EXPECT_EQ(gesture->stab_sensitivity, 9);

  struct Case {
    const char* why;
    std::size_t len;
    std::size_t expected;
    int which;
  };
  // Each buffer is one byte short and filled with zeros. The number in which selects the parser,
  // because the three return different types and cannot share one table of functions directly.
  for (auto c : {Case{"aim 15", 15, 16, 0}, Case{"mouse 11", 11, 12, 1}, Case{"gesture 2", 2, 3, 2}}) {
    SCOPED_TRACE(c.why);
    std::vector<std::uint8_t> b(c.len);
    Jc2ProtocolError e;
    if (c.which == 0) e = parse_imu_aim_config(b).error();
    if (c.which == 1) e = parse_imu_mouse_config(b).error();
    if (c.which == 2) e = parse_imu_gesture_config(b).error();
    EXPECT_EQ(e, Jc2ProtocolError::payload_too_short(c.expected, c.len));
  }
}

TEST(Jc2ImuSettings, Setters) {
  ImuAimConfig aim;
  // Stored plus one: 0 becomes 1 and 32767 becomes 32768. A chosen zero therefore differs from a
  // stored 0.
  ASSERT_TRUE(set_anti_deadzone(aim, 0));
  EXPECT_EQ(aim.anti_deadzone, 1);
  ASSERT_TRUE(set_anti_deadzone(aim, 32767));
  EXPECT_EQ(aim.anti_deadzone, 32768);
  auto e = set_anti_deadzone(aim, 32768);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "JC2 mapping v7 invalid named mapping: anti-deadzone must be in the range 0..32767");
  EXPECT_EQ(aim.anti_deadzone, 32768);

  ImuMouseConfig mouse;
  // No value is stored as 255 and shown as inherit. A level is stored as it is, so 10 stays 10,
  // without the plus one used for the option bytes in the mapping header.
  ASSERT_TRUE(set_imu_mouse_sensitivity_override(mouse, std::nullopt));
  EXPECT_EQ(mouse.sensitivity, 255);
  EXPECT_EQ(format_imu_mouse_sensitivity(mouse), "inherit");
  ASSERT_TRUE(set_imu_mouse_sensitivity_override(mouse, 10));
  EXPECT_EQ(format_imu_mouse_sensitivity(mouse), "10");
  auto f = set_imu_mouse_sensitivity_override(mouse, 11);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().text, "IMU mouse sensitivity must be in the range 0..10");
  EXPECT_EQ(mouse.sensitivity, 10);

  // Only exact raw values have a level: 2000 is 1, 3000 is 3 and 4000 is 5. Nothing is rounded, so
  // 2999 has none, and neither has 4500.
  EXPECT_EQ(imu_aim_level_from_raw(2000), 1);
  EXPECT_EQ(imu_aim_level_from_raw(4000), 5);
  for (std::uint16_t v : {2999, 4500, 0}) EXPECT_FALSE(imu_aim_level_from_raw(v));
}

TEST(Jc2Families, ParserFamilyAndDeviceName) {
  auto f = parse_device_family_payload(hex("01 02"));
  ASSERT_TRUE(f);
  EXPECT_EQ(name(f->left), "original_path");
  EXPECT_EQ(name(f->right), "third_party");
  EXPECT_EQ(f->to_bytes(), (std::array<std::uint8_t, 2>{1, 2}));
  EXPECT_EQ(f->to_json_value().dump(),
            R"({"left":"original_path","left_name":"original_path","right":"third_party","right_name":"third_party"})");
  EXPECT_EQ(core::to_debug(*f), "Jc2Families { left: original_path, right: third_party }");
  EXPECT_EQ(parse_device_family_payload(hex("03 04")).error().message(), "unknown JC2 device family 0x03")
      << "the left code is checked first";
  EXPECT_EQ(parse_device_family_payload(hex("01 03")).error().message(), "unknown JC2 device family 0x03");
  EXPECT_EQ(parse_device_family_payload(hex("01")).error(), Jc2ProtocolError::payload_too_short(2, 1));

  // Text after the name is tolerated, but letter case and word order count: the side marker has to
  // come before the 2.
  EXPECT_EQ(family_from_device_name("Joy-Con (R) 2 extra"), Jc2DeviceFamily::RightJoycon);
  EXPECT_EQ(family_from_device_name("Pro Controller 2"), Jc2DeviceFamily::ProController2);
  EXPECT_FALSE(family_from_device_name("joy-con (l)"));
  EXPECT_FALSE(family_from_device_name("Joy-Con 2 (L)"));
  EXPECT_EQ(to_json_value(Jc2DeviceFamily::NsoGameCube), "NsoGameCube");
  EXPECT_TRUE(to_json_value(std::nullopt).is_null());

  EXPECT_TRUE(has_jc2_manufacturer_prefix(hex("01 00 03 7E 00")));
  // These three bytes agree with the start of the prefix but are too few to match it.
  EXPECT_FALSE(has_jc2_manufacturer_prefix(hex("01 00 03")));
}

TEST(Jc2Errors, DisplayTexts) {
  EXPECT_EQ(Jc2ProtocolError::plain(Kind::EmptyPayload).message(), "empty JC2 payload");
  // The sub-command code is printed in lowercase hex, whereas the entry index in the next check is
  // decimal.
  EXPECT_EQ(Jc2ProtocolError::with_value(Kind::UnknownSubCmd, 0xAB).message(), "unknown JC2 sub-command 0xab");
  EXPECT_EQ(Jc2ProtocolError::with_value(Kind::NonCanonicalNsproYDirection, 3).message(),
            "JC2 mapping v7 non-canonical NSPro Y direction at entry 3: up requires negative effective scale and "
            "down requires positive effective scale");
  EXPECT_EQ(Jc2ProtocolError::mapping_info("max_chunk out of range").message(),
            "JC2 mapping v7 invalid info: max_chunk out of range");
}

TEST(BackendErrorText, DurationsAndVariants) {
  using namespace std::chrono_literals;
  // Durations arrive as nanoseconds, and the message picks the largest unit that reaches at least
  // one, without trailing zeros. So 1500 ms reads as 1.5s, while 250 ms stays in ms.
  auto timeout = [](std::chrono::nanoseconds d) {
    BackendError e;
    e.kind = BackendError::Kind::Timeout;
    e.timeout = d;
    return e.message();
  };
  EXPECT_EQ(timeout(5s), "operation timed out after 5s");
  EXPECT_EQ(timeout(1500ms), "operation timed out after 1.5s");
  EXPECT_EQ(timeout(250ms), "operation timed out after 250ms");
  EXPECT_EQ(timeout(1500us), "operation timed out after 1.5ms");
  EXPECT_EQ(timeout(7ns), "operation timed out after 7ns");
  // Canceled is a fixed phrase that needs no other field set, while NotFound below appends its
  // text.
  BackendError c;
  c.kind = BackendError::Kind::Canceled;
  EXPECT_EQ(c.message(), "canceled");
  BackendError n;
  n.kind = BackendError::Kind::NotFound;
  n.text = "ondrel";
  EXPECT_EQ(n.message(), "device not found: ondrel");
}

}  // namespace jc2_test
}  // namespace zv::protocol::jc2
