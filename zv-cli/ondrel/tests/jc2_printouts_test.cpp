// What `ondrel jc2` prints for the records it reads: the v0.07 table summary and the IMU
// settings, with the values whose shown form differs from the stored byte.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/ondrel/jc2.hpp>
#include <zv/cli/printers/jc2_imu.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

#include "../../ble_jc2/tests/capture.hpp"

namespace zv::cli::commands::ondrel::jc2 {
namespace jc2_printouts_test {

namespace pj = zv::protocol::jc2;

std::string dim(const std::string& s) { return "\x1b[2m" + s + "\x1b[0m\n"; }

TEST(Jc2Printouts, TableSummaryShowsTheStoredOptionsAsTheirSettings) {
  struct Case {
    const char* why;
    std::array<std::uint8_t, 4> reserved;
    std::uint8_t priority;
    std::string tail;  // the end of the sources line
  };
  const Case cases[] = {
      {"unset options show their defaults",
       {0, 0, 0, 0},
       0,
       "imu_priority=right stab_sensitivity=6 imu_mouse_sensitivity=6 punch_combo_window_level=3 punch_haptic=long"},
      {"stored plus one; combo level 1 and above 6 show 5",
       {1, 12, 1, 2},
       7,
       "imu_priority=unknown stab_sensitivity=0 imu_mouse_sensitivity=10 punch_combo_window_level=5 "
       "punch_haptic=short"},
      {"combo level 2..6 is the byte minus one; haptic 1 is off",
       {4, 5, 6, 1},
       2,
       "imu_priority=first-active stab_sensitivity=3 imu_mouse_sensitivity=4 punch_combo_window_level=5 "
       "punch_haptic=off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto t = pj::Jc2MappingV7Config::default_template();
    t.entries.clear();
    t.reserved = c.reserved;
    t.imu_priority = c.priority;
    t.left_button_enable_mask = 0x1F;
    t.finalize();
    auto printed = capture([&] { print_mapping_v7(false, t); });
    const auto lines_end = printed.out.find('\n', printed.out.find('\n') + 1) + 1;
    const auto header = fmt::format("\x1b[36mJC2 Mapping v0.07: 0 entries, 32 bytes, crc=0x{:04x}\x1b[39m\n", t.crc16);
    EXPECT_EQ(printed.out.substr(0, lines_end),
              header + dim(fmt::format("  sources: left_buttons=0x0000001f right_buttons=0x{:08x} left_stick={} "
                                       "right_stick={} left_imu={} right_imu={} ",
                                       t.right_button_enable_mask, t.left_stick_enabled ? "true" : "false",
                                       t.right_stick_enabled ? "true" : "false", t.left_imu_enabled ? "true" : "false",
                                       t.right_imu_enabled ? "true" : "false") +
                           c.tail));
    EXPECT_EQ(printed.out.substr(lines_end), t.write_json(true) + "\n") << "the JSON text follows, uncoloured";
  }
}

TEST(Jc2Printouts, ImuAimShowsLevelsAndTheEffectiveAntiDeadzone) {
  pj::ImuAimConfig r{};
  r.enabled = 1;
  r.target_device = 0xFF;
  r.scale_x = -3000;
  r.scale_y = 3500;
  r.deadzone_pct = 10;
  r.flags = 0x02;
  r.anti_deadzone = 0;
  auto text = capture([&] { printers::print_usb_jc2_imu_aim(false, r); });
  EXPECT_NE(text.out.find(dim("  Scale        : x=-3000 y=3500 (sensitivity x=custom y=4)")), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find(dim("  Anti-deadzone: 9000")), std::string::npos) << "0 is unset";
  EXPECT_NE(text.out.find(dim("  Invert       : x=false y=true")), std::string::npos);
  auto json = capture([&] { printers::print_usb_jc2_imu_aim(true, r); });
  EXPECT_NE(json.out.find("\"sensitivity_x\": null"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"sensitivity_y\": 4"), std::string::npos);
  r.anti_deadzone = 32768;
  auto top = capture([&] { printers::print_usb_jc2_imu_aim(true, r); });
  EXPECT_NE(top.out.find("\"anti_deadzone\": 32767"), std::string::npos) << top.out;
}

TEST(Jc2Printouts, ImuMouseAndGestureChannel) {
  pj::ImuMouseConfig m{};
  m.sensitivity = 255;
  m.flags = 6;
  auto text = capture([&] { printers::print_usb_jc2_imu_mouse(false, m); });
  EXPECT_NE(text.out.find(dim("  Sensitivity  : inherit")), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(dim("  Invert       : x=false y=true")), std::string::npos);
  auto json = capture([&] { printers::print_usb_jc2_imu_mouse(true, m); });
  EXPECT_NE(json.out.find("\"flags\": 6"), std::string::npos);
  EXPECT_NE(json.out.find("\"sensitivity\": \"inherit\""), std::string::npos);

  auto gesture = capture([&] { printers::print_usb_jc2_imu_gesture(false, {0, 0, 0}); });
  EXPECT_EQ(gesture.out, "\x1b[36mJC2 IMU Gesture Channel:\x1b[39m\n" + dim("  Channel                 : 0 (unknown)") +
                             dim("  Legacy punch sensitivity: 0") + dim("  Stab sensitivity        : 0"));
}

}  // namespace jc2_printouts_test
}  // namespace zv::cli::commands::ondrel::jc2
