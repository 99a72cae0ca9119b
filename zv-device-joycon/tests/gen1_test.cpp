#include <gtest/gtest.h>

#include <zv/core/json.hpp>
#include <zv/device_joycon/gen1.hpp>
#include <zv/testkit/hid_fake.hpp>

namespace gen1_test {

namespace {

using namespace zv::device_joycon::gen1;
using Bytes = std::vector<std::uint8_t>;

Bytes packet(std::uint8_t id, std::size_t len) {
  Bytes p(len, 0);
  p[0] = 0xA1;
  p[1] = id;
  return p;
}

TEST(Gen1Parse, LengthsAndIds) {
  EXPECT_FALSE(parse_standard_report(packet(0x30, 48)));
  EXPECT_TRUE(parse_standard_report(packet(0x30, 49)));
  EXPECT_FALSE(parse_simple_report(packet(0x3F, 12)));
  EXPECT_TRUE(parse_simple_report(packet(0x3F, 13)));
  EXPECT_FALSE(parse_simple_report(packet(0x30, 49))) << "each parser takes its own id only";
  EXPECT_FALSE(parse_standard_report(packet(0x3F, 49)));
  auto s = parse_simple_report(packet(0x3F, 13));
  EXPECT_FALSE(s->imu) << "0x3F never carries motion data";
}

TEST(Gen1Parse, StandardReport) {
  auto p = packet(0x30, 49);
  p[4] = 0x08 | 0x40;  // A, R
  p[5] = 0x10;         // HOME
  p[6] = 0x02 | 0x80;  // up, ZL
  p[7] = p[8] = p[9] = 0xFF;
  p[13] = 0x10;  // first sample accel x = 16
  p[47] = 0xFE;  // last sample gyro z = -2
  p[48] = 0xFF;
  auto r = parse_standard_report(p);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->buttons.a && r->buttons.r && r->buttons.home && r->buttons.dpad_up && r->buttons.zl);
  EXPECT_FALSE(r->buttons.l);
  EXPECT_EQ(r->left_stick, (StickPosition{4095, 4095}));
  ASSERT_TRUE(r->imu);
  EXPECT_EQ((*r->imu)[0].accel_x, 16);
  EXPECT_EQ((*r->imu)[2].gyro_z, -2) << "the third sample ends at byte 48";
  EXPECT_EQ(r->buttons.raw, (std::array<std::uint8_t, 3>{0x48, 0x10, 0x82}));
  EXPECT_EQ(report_line(*r, 7),
            "[#   7] 0x30  btn=A+R+ZL+HOME+\u2191  L=(4095,4095)  R=(   0,   0)  accel=(    16,     0,     0)  "
            "gyro=(     0,     0,     0)");
}

TEST(Gen1Parse, SimpleReportHat) {
  struct Case {
    std::uint8_t hat;
    bool up, down, left, right;
  };
  const Case cases[] = {{0, true, false, false, false}, {1, true, false, false, true},  {3, false, true, false, true},
                        {5, false, true, true, false},  {7, true, false, true, false},  {8, false, false, false, false},
                        {0xFF, false, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.hat));
    auto p = packet(0x3F, 13);
    p[4] = c.hat;
    auto r = parse_simple_report(p);
    EXPECT_EQ(r->buttons.dpad_up, c.up);
    EXPECT_EQ(r->buttons.dpad_down, c.down);
    EXPECT_EQ(r->buttons.dpad_left, c.left);
    EXPECT_EQ(r->buttons.dpad_right, c.right);
  }
  auto p = packet(0x3F, 13);
  p[2] = 0x40;  // L and R are one bit in this report
  p[5] = 0x34;
  p[6] = 0xA2;
  auto r = parse_simple_report(p);
  EXPECT_TRUE(r->buttons.l && r->buttons.r);
  EXPECT_EQ(r->left_stick, (StickPosition{0x234, 0xA}));
  EXPECT_EQ(button_text(Gen1ButtonState{}), "-");
  auto centred = packet(0x3F, 13);
  centred[4] = 8;
  EXPECT_EQ(report_line(*parse_simple_report(centred), 1),
            "[#   1] 0x3F  btn=-             L=(   0,   0)  R=(   0,   0)");
  zv::core::json::Writer w;
  r->serialize(w);
  EXPECT_EQ(w.text(),
            "{\"report_id\":63,\"buttons\":{\"a\":false,\"b\":false,\"x\":false,\"y\":false,\"l\":true,\"r\":true,"
            "\"zl\":false,\"zr\":false,\"plus\":false,\"minus\":false,\"home\":false,\"capture\":false,"
            "\"left_stick_btn\":false,\"right_stick_btn\":false,\"dpad_up\":true,\"dpad_down\":false,"
            "\"dpad_left\":false,\"dpad_right\":false,\"raw\":[64,0,0]},\"left_stick\":{\"x\":564,\"y\":10},"
            "\"right_stick\":{\"x\":0,\"y\":0},\"imu\":null}");
}

TEST(Gen1Output, SubcommandFramingAndReportData) {
  const std::uint8_t arg[] = {0x30};
  EXPECT_EQ(subcommand_bytes(17, 0x03, arg),
            (Bytes{0xA2, 0x01, 0x01, 0x00, 0x01, 0x40, 0x40, 0x00, 0x01, 0x40, 0x40, 0x03, 0x30}));
  Bytes long_report(62, 0x55);
  long_report[0] = 0xA2;
  long_report[1] = 0x01;
  auto d = output_report_data(long_report);
  EXPECT_EQ(d[47], 0x55) << "60 bytes after the prefix are cut to 48";
  const Bytes raw{0x07, 0x08};
  d = output_report_data(raw);
  EXPECT_EQ(d[0], 0x07) << "without the prefix the report goes from its first byte";
  EXPECT_EQ(d[2], 0x00);
}

TEST(Gen1Errors, Texts) {
  EXPECT_EQ((Gen1Error{Gen1Error::Kind::SubcommandSend, "x", 3}).message(),
            "Failed to send Joy-Con Gen1 subcommand 0x03: x");
  EXPECT_EQ((Gen1Error{Gen1Error::Kind::L2capOpen, "y", 19}).message(), "Failed to open Joy-Con Gen1 L2CAP PSM 0x13: y");
  EXPECT_EQ((Gen1Error{Gen1Error::Kind::Timeout, {}, 0, 1000}).message(),
            "Timed out waiting for Joy-Con Gen1 input report after 1000 ms");
}

TEST(Gen1Device, ListingOpeningAndCounter) {
  auto hid = std::make_shared<zv::testkit::FakeHid>();
  EXPECT_TRUE(list_devices(hid).empty());
  auto none = open_device(std::nullopt, false, hid);
  EXPECT_EQ(none.error().message(), "No connected Joy-Con Gen1 device found");
  auto right = std::make_shared<zv::testkit::VirtualGen1Joycon>();
  hid->add(right);
  hid->add(std::make_shared<zv::testkit::VirtualGen1Joycon>(zv::testkit::VirtualGen1Options{"  ", "11:22", 0x2006}));
  hid->add(right);  // the same device seen twice
  auto list = list_devices(hid);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (Gen1DeviceInfo{"Joy-Con (L)", "11:22", true})) << "blank name: the product's name, sorted first";
  EXPECT_EQ(list[1].address, "98:b6:e9:9b:ed:d0");

  auto missing = open_device("aa-bb", false, hid);
  EXPECT_EQ(missing.error().message(), "Joy-Con Gen1 device not found: aa-bb") << "no fallback to another device";
  auto dev = open_device("98-B6-E9-9B-ED-D0", true, hid);
  ASSERT_TRUE(dev);
  auto first = read_input_report(*dev, std::chrono::milliseconds(10));
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)[0], 0xA1);
  EXPECT_EQ((*first)[1], 0x3F);
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(send_subcommand(*dev, 0x40, std::vector<std::uint8_t>{1}));
  const auto got = right->subcommands();
  ASSERT_EQ(got.size(), 17u);
  EXPECT_EQ(got[0].counter, 0);
  EXPECT_EQ(got[16].counter, 0) << "the seventeenth wraps to the same nibble";
  EXPECT_EQ(got[0].data_len, 48u);
}

}  // namespace

}  // namespace gen1_test
