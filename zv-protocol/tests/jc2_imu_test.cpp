#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/core/debug.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::protocol::jc2 {
namespace jc2_imu_test {

TEST(Jc2ImuJson, AimShowsTheFloorTheAdapterApplies) {
  struct Case {
    const char* why;
    std::uint16_t stored;
    int shown;
  };
  const Case cases[] = {
      {"unset", 0, 9000},
      {"a floor of zero is stored as one", 1, 0},
      {"the largest floor", 0x8000, 32767},
      {"past the largest floor", 0x8001, 9000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const ImuAimConfig aim{.anti_deadzone = c.stored};
    EXPECT_EQ(aim.effective_anti_deadzone(), c.shown);
    EXPECT_EQ(aim.to_json_value()["anti_deadzone"], c.shown);
  }
}

TEST(Jc2ImuJson, EachSettingsRecord) {
  const ImuAimConfig aim{.enabled = 1,
                         .target_device = 0xFF,
                         .activation_mode = 1,
                         .source_side = 1,
                         .source_type = 2,
                         .source_id = 3,
                         .imu_side = 2,
                         .scale_x = 3000,
                         .scale_y = 1234,
                         .deadzone_pct = 30,
                         .flags = 0x02,
                         .anti_deadzone = 101};
  EXPECT_EQ(aim.to_json_value().dump(),
            R"({"activation_mode":1,"anti_deadzone":100,"deadzone_pct":30,"enabled":true,"imu_side":2,)"
            R"("imu_side_name":"first-active","invert_x":false,"invert_y":true,"mode_name":"toggle","scale_x":3000,)"
            R"("scale_y":1234,"sensitivity_x":3,"sensitivity_y":null,"source_id":3,"source_side":1,"source_type":2,)"
            R"("target_device":255,"target_name":"both"})");

  const ImuMouseConfig mouse{.enabled = 0, .activation_mode = 7, .imu_side = 1, .sensitivity = 255, .flags = 0x01};
  EXPECT_EQ(mouse.to_json_value().dump(),
            R"({"activation_mode":7,"enabled":false,"flags":1,"imu_side":1,"imu_side_name":"left","invert_x":true,)"
            R"("invert_y":false,"mode_name":"unknown","sensitivity":"inherit","source_id":0,"source_side":0,)"
            R"("source_type":0})");
  EXPECT_EQ((ImuMouseConfig{.sensitivity = 10}.to_json_value()["sensitivity"]), 10);

  const ImuGestureConfig gesture{.channel = 1, .legacy_punch_sensitivity = 4, .stab_sensitivity = 9};
  EXPECT_EQ(gesture.to_json_value().dump(),
            R"({"channel":1,"channel_name":"legacy-punch","legacy_punch_sensitivity":4,"stab_sensitivity":9})");
  EXPECT_EQ(core::to_debug(gesture),
            "ImuGestureConfig { channel: 1, legacy_punch_sensitivity: 4, stab_sensitivity: 9 }");
}

TEST(Jc2ImuJson, NamesAtTheEdgesOfEachTable) {
  EXPECT_EQ(imu_aim_target_name(0), "unknown");
  EXPECT_EQ(imu_aim_target_name(3), "xbox360");
  EXPECT_EQ(imu_aim_target_name(4), "unknown");
  EXPECT_EQ(imu_mode_name(0), "hold");
  EXPECT_EQ(imu_mode_name(2), "unknown");
  EXPECT_EQ(imu_side_name(0), "right");
  EXPECT_EQ(imu_side_name(3), "unknown");
  EXPECT_EQ(imu_channel_name(0), "unknown");
  EXPECT_EQ(imu_channel_name(2), "directional");
}

}  // namespace jc2_imu_test
}  // namespace zv::protocol::jc2
