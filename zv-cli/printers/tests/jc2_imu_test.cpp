#include <gtest/gtest.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/printers/jc2_imu.hpp>
#include <zv/protocol/jc2.hpp>

#include "../../ble_jc2/tests/capture.hpp"

namespace zv::cli::commands::printers {
namespace jc2_imu_test {

namespace pj = zv::protocol::jc2;

TEST(Jc2ImuPrinters, TextsEveryFrontEndShares) {
  pj::ImuAimConfig aim{};
  aim.target_device = 3;
  aim.activation_mode = 1;
  aim.imu_side = 2;
  pj::ImuMouseConfig mouse{};
  mouse.sensitivity = 255;
  struct Case {
    const char* why;
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {"the lowest preset level", imu_aim_level_text(2000), "1"},
      {"the highest preset level", imu_aim_level_text(4000), "5"},
      {"between two levels", imu_aim_level_text(2999), "custom"},
      {"a negative scale is no level", imu_aim_level_text(-3000), "custom"},
      {"aim: the names of target, mode and side", imu_aim_enabled_line(aim),
       "JC2 IMU aim enabled: target=xbox360 mode=toggle imu=first-active"},
      {"mouse: 255 inherits the mapping's sensitivity", imu_mouse_enabled_line(mouse),
       "JC2 IMU mouse enabled: mode=hold imu=right sensitivity=inherit"},
      {"channel by number and name", imu_channel_set_line({2, 0, 0}), "JC2 IMU channel set to 2 (directional)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Jc2ImuPrinters, SessionReports) {
  pj::ImuAimConfig aim{};
  aim.enabled = 1;
  aim.target_device = 0xFF;
  aim.imu_side = 1;
  aim.scale_x = 2500;
  aim.scale_y = 1234;
  aim.deadzone_pct = 5;
  aim.flags = 0x01;
  const auto a = capture([&] { print_session_imu_aim(aim); }).out;
  EXPECT_NE(a.find("JC2 IMU aim enabled: true"), std::string::npos) << a;
  EXPECT_NE(a.find("  target=both (255) mode=hold (0)"), std::string::npos) << a;
  EXPECT_NE(a.find("  imu=left (1) scale-x=2500 scale-y=1234 sensitivity-x=2 sensitivity-y=custom deadzone=5% "
                   "anti-deadzone=9000"),
            std::string::npos)
      << a;
  EXPECT_NE(a.find("  invert-x=true invert-y=false"), std::string::npos) << a;

  pj::ImuMouseConfig mouse{};
  mouse.sensitivity = 7;
  mouse.source_id = 4;
  mouse.flags = 0x02;
  const auto m = capture([&] { print_session_imu_mouse(mouse); }).out;
  EXPECT_NE(m.find("JC2 IMU mouse enabled: false"), std::string::npos) << m;
  EXPECT_NE(m.find("  mode=hold (0) source: side=0 type=0 id=4"), std::string::npos) << m;
  EXPECT_NE(m.find("  imu=right (0) sensitivity=7"), std::string::npos) << m;
  EXPECT_NE(m.find("  invert-x=false invert-y=true"), std::string::npos) << m;
}

}  // namespace jc2_imu_test
}  // namespace zv::cli::commands::printers
