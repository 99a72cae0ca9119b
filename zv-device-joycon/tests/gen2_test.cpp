#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/core/hex.hpp>
#include <zv/core/json.hpp>
#include <zv/device_joycon/gen2.hpp>
#include <zv/protocol/jc2_input_report.hpp>

namespace gen2_test {

namespace {

using namespace zv::device_joycon::gen2;
using Bytes = std::vector<std::uint8_t>;
using zv::protocol::jc2::JoyconInput;

Bytes zeros(std::size_t n = 62) { return Bytes(n, 0); }

TEST(Gen2Frame, LayoutOfTheNotification) {
  auto b = zeros();
  std::uint32_t prev = 0;
  auto f = decode_gen2_notification(prev, b);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->buttons, 0u);
  EXPECT_FALSE(f->optical_mouse);
  EXPECT_TRUE(f->imu.empty());
  EXPECT_FALSE(f->nso_gc_trigger);
  ASSERT_EQ(f->events.size(), 3u) << "Button, Stick left, Stick right only";

  b[3] = 0x12;
  b[4] = 0xAB;
  b[5] = 0x34;
  f = decode_gen2_frame(b, 0);
  EXPECT_EQ(f->left_stick, (std::array<std::uint16_t, 2>{0xB12, 0x34A}));

  b = zeros();
  b[16] = 1;
  f = decode_gen2_frame(b, 0);
  ASSERT_TRUE(f->optical_mouse) << "byte 16 alone makes the mouse block present";
  EXPECT_EQ(*f->optical_mouse, (Gen2OpticalMouse{0, 0, 0}));

  b = zeros();
  b[29] = 100;  // sample 2, accel x
  b[53] = 7;
  f = decode_gen2_frame(b, 0);
  ASSERT_EQ(f->imu.size(), 1u);
  EXPECT_EQ(f->imu[0].accel[0], 100.0f);
  ASSERT_TRUE(f->nso_gc_trigger);
  EXPECT_EQ(f->nso_gc_trigger->l, 7);
  EXPECT_EQ(gen2_frame_line(3, *f),
            "[#   3] buttons=0x000000 +0x000000 -0x000000 L=(   0,   0) R=(   0,   0)  accel=(100,0,0) gyro=(0,0,0)"
            "  gc_trigger=(7,0)");
  EXPECT_EQ(zv::core::json::write(f->imu[0].to_json_value()), "{\"accel\":[100.0,0.0,0.0],\"gyro\":[0.0,0.0,0.0]}");
}

TEST(Gen2Frame, PressedAndReleasedAgainstThePreviousMask) {
  std::uint32_t prev = 0;
  auto a = zeros();
  a[0] = 0x05;
  auto b = zeros();
  b[0] = 0x06;
  ASSERT_TRUE(decode_gen2_notification(prev, a));
  EXPECT_EQ(prev, 5u);
  EXPECT_FALSE(decode_gen2_notification(prev, zeros(61)));
  EXPECT_FALSE(decode_gen2_notification(prev, zeros(63)));
  EXPECT_EQ(prev, 5u) << "undecodable notifications leave the mask";
  auto f = decode_gen2_notification(prev, b);
  EXPECT_EQ(f->pressed, 2u);
  EXPECT_EQ(f->released, 1u);
  EXPECT_EQ(gen2_frame_line(2, *f).substr(0, 45), "[#   2] buttons=0x000006 +0x000002 -0x000001 ");
  const auto j = gen2_frame_to_json(*f);
  EXPECT_EQ(j["events"][0], (nlohmann::json{{"Button", {{"mask", 6}, {"pressed", 2}, {"released", 1}}}}));
  EXPECT_TRUE(j["optical_mouse"].is_null());
}

TEST(Gen2Frame, PackedNotificationDecodesBack) {
  zv::protocol::jc2::InputReportFields in;
  in.buttons = 0xABCDEF;
  in.left_stick = {4095, 1};
  in.right_stick = {2048, 4000};
  in.mouse = {{-5, 300, 2}};
  in.imu[2] = std::array<std::int16_t, 6>{-1, 2, -3, 4, -5, 6};
  in.trigger = std::array<std::uint16_t, 2>{0x1234, 1};
  auto f = decode_gen2_frame(zv::protocol::jc2::pack_input_report(in), 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->buttons, 0xABCDEFu);
  EXPECT_EQ(f->left_stick, in.left_stick);
  EXPECT_EQ(f->right_stick, in.right_stick);
  EXPECT_EQ(*f->optical_mouse, (Gen2OpticalMouse{-5, 300, 2}));
  ASSERT_EQ(f->imu.size(), 1u);
  EXPECT_EQ(f->imu[0].gyro[2], 6.0f);
  EXPECT_EQ(*f->nso_gc_trigger, (Gen2GcTrigger{0x1234, 1}));
  ASSERT_EQ(f->events.size(), 6u);
  EXPECT_TRUE(std::holds_alternative<JoyconInput::NsoGcTrigger>(f->events.back().event));
}

TEST(Classification, SignatureRequiredNameRefines) {
  const Bytes sig{1, 0, 3, 0x7E};
  EXPECT_FALSE(classify_advertisement(Bytes{1, 0, 3}, "Joy-Con 2 (R)"));
  EXPECT_EQ(classify_advertisement(sig, "Joy-Con 2 (L)")->side_hint, Gen2Side::Left);
  EXPECT_EQ(classify_advertisement(sig, std::nullopt)->family, Gen2Family::OriginalPath);
}

// ---- Clones ------------------------------------------------------------------------------------

Bytes clone(std::size_t len, std::uint16_t x, std::uint16_t y, std::uint8_t a = 0, std::uint8_t b = 0) {
  Bytes d(len, 0);
  d[2] = a;
  d[3] = b;
  const auto s = zv::protocol::jc2::pack_stick12(x, y);
  std::copy(s.begin(), s.end(), d.begin() + 5);
  return d;
}

void set_motion(Bytes& d, std::size_t s, std::uint16_t v) {
  for (std::size_t i = 0; i < 3; ++i) {
    d[21 + s + 4 * i] = static_cast<std::uint8_t>(v & 0xFF);
    d[22 + s + 4 * i] = static_cast<std::uint8_t>(v >> 8);
  }
}

// Eight frames at (cx, cy) calibrate the centre.
CloneDecoderState calibrated(std::uint16_t cx, std::uint16_t cy) {
  CloneDecoderState st;
  for (int i = 0; i < 8; ++i) {
    auto r = decode_clone_input(st, Gen2Side::Left, SideSource::Arg, clone(8, cx, cy));
    EXPECT_EQ(r->stick_x, 0);
    EXPECT_EQ(r->stick_y, 0);
  }
  EXPECT_TRUE(st.calibrated);
  return st;
}

TEST(CloneDecoder, ShortNotificationsAndCalibration) {
  CloneDecoderState st;
  EXPECT_FALSE(decode_clone_input(st, Gen2Side::Left, SideSource::Arg, Bytes(7, 0)));
  EXPECT_EQ(st.sample_count, 0) << "a 7-byte notification leaves the calibration alone";
  auto r = decode_clone_input(st, Gen2Side::Left, SideSource::Arg, clone(8, 2048, 2048));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->gyro_valid);
  EXPECT_EQ(r->accel, (std::array<std::int16_t, 3>{0, 0, 0}));
  EXPECT_EQ(r->events.size(), 2u) << "no Imu event below 32 bytes";

  struct Case {
    const char* why;
    std::uint16_t cx, cy, x, y;
    std::int16_t sx, sy;
  };
  const Case cases[] = {
      {"at the centre", 2048, 2048, 2048, 2048, 0, 0},
      {"one inside the dead zone", 2048, 2048, 2048 + 191, 2048, 0, 0},
      {"at the dead zone's edge", 2048, 2048, 2048 + 192, 2048, 192 * 32767 / 2047, 0},
      {"full right, y negated", 2048, 2048, 4095, 4095, 32767, -32767},
      {"full left", 2048, 2048, 0, 0, -32767, 32767},
      {"no range below a centre of 0", 0, 0, 0, 0, 0, 0},
      {"no range above a centre of 4095", 4095, 4095, 4095, 4095, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto s = calibrated(c.cx, c.cy);
    auto out = decode_clone_input(s, Gen2Side::Left, SideSource::Arg, clone(8, c.x, c.y));
    EXPECT_EQ(out->stick_x, c.sx);
    EXPECT_EQ(out->stick_y, c.sy);
  }
}

TEST(CloneDecoder, MotionCountersWrapAndClamp) {
  struct Case {
    const char* why;
    std::uint16_t first, second;
    std::int16_t rate;
  };
  const Case cases[] = {{"wrap-around", 65535, 1, 4}, {"clamped", 0, 20000, 32767}, {"backwards", 100, 90, -20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    CloneDecoderState st;
    auto a = clone(44, 2048, 2048);
    set_motion(a, 1, c.first);
    auto r = decode_clone_input(st, Gen2Side::Right, SideSource::Name, a);
    EXPECT_FALSE(r->gyro_valid);
    EXPECT_NE(format_clone_input_line(1, *r, false).find(" gyro=(warming)"), std::string::npos);
    auto b = clone(44, 2048, 2048);
    set_motion(b, 1, c.second);
    r = decode_clone_input(st, Gen2Side::Right, SideSource::Name, b);
    EXPECT_TRUE(r->gyro_valid);
    EXPECT_EQ(r->gyro[0], c.rate);
  }
  // A short notification between two long ones starts a new pair.
  CloneDecoderState st;
  (void)decode_clone_input(st, Gen2Side::Left, SideSource::Arg, clone(40, 0, 0));
  (void)decode_clone_input(st, Gen2Side::Left, SideSource::Arg, clone(20, 0, 0));
  auto r = decode_clone_input(st, Gen2Side::Left, SideSource::Arg, clone(40, 0, 0));
  EXPECT_FALSE(r->gyro_valid);
  EXPECT_EQ(r->accel, (std::array<std::int16_t, 3>{0, 0, 0})) << "accelerometer needs 44 bytes";
  EXPECT_EQ(r->events.size(), 3u) << "32 bytes or more carry an Imu event";
}

TEST(CloneDecoder, ButtonsBySide) {
  struct Case {
    const char* why;
    Gen2Side side;
    std::uint8_t a, b;
    std::uint32_t mask;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"left d-pad", Gen2Side::Left, 0x0F, 0, 0x000F, {"Up", "Down", "Left", "Right"}},
      {"left: byte B bit 4 is nothing", Gen2Side::Left, 0, 0x10, 0, {}},
      {"right: byte B bit 4 is Chat", Gen2Side::Right, 0, 0x10, 0x0040, {"Chat"}},
      {"right face and shoulder", Gen2Side::Right, 0x32, 0xC1, 0x0800 | 0x4000 | 0x8000 | 0x0010 | 0x1000 | 0x2000,
       {"A", "R", "ZR", "Home", "SL", "SR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    CloneDecoderState st;
    auto r = decode_clone_input(st, c.side, SideSource::Fallback, clone(8, 0, 0, c.a, c.b));
    EXPECT_EQ(r->button_mask, c.mask);
    EXPECT_EQ(r->buttons, c.names);
  }
  CloneDecoderState st;
  (void)decode_clone_input(st, Gen2Side::Right, SideSource::Arg, clone(8, 0, 0, 0x02));
  auto r = decode_clone_input(st, Gen2Side::Right, SideSource::Arg, clone(8, 0, 0, 0x01));
  EXPECT_EQ(r->pressed_buttons, std::vector<std::string>{"B"});
  EXPECT_EQ(r->released_buttons, std::vector<std::string>{"A"});
  EXPECT_EQ(format_clone_input_line(12, *r, true),
            "[#  12] side=right src=arg ctr=0x00 btn=0x000400 B                  stick=(     0,     0) "
            "accel=(     0,     0,     0) gyro=(warming) raw_len=8");
}

TEST(CloneInit, FramesByteForByte) {
  const char* right[] = {"0c910102000400002f000000", "0c910104000400002f000000", "0391010a0004000009000000",
                         "09910107000800000100000000000000", "0a910102000800000400000000000000"};
  const auto steps = clone_init_steps(true);
  ASSERT_EQ(steps.size(), 5u);
  std::uint64_t total = clone_settle_ms;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(zv::core::hex::encode(clone_command_frame(steps[i])), right[i]);
    total += steps[i].delay_ms;
  }
  EXPECT_EQ(total, 1630u);
  EXPECT_EQ(zv::core::hex::encode(clone_command_frame(clone_init_steps(false)[3])), "09910107000800000800000000000000");
  EXPECT_EQ(steps[2].stage, "select_report_full");
}

}  // namespace

}  // namespace gen2_test
