#include <gtest/gtest.h>

#include <zv/device_joycon/sim.hpp>

namespace sim_test {

namespace {

using namespace zv::device_joycon::sim;

TEST(SimParsers, SideScenarioButton) {
  EXPECT_EQ(normalize_token(" Button_Pulse "), "buttonpulse");
  EXPECT_EQ(parse_side(" L "), Jc2SimSide::Left);
  EXPECT_EQ(parse_side("Left"), Jc2SimSide::Left);
  EXPECT_EQ(parse_side("r"), Jc2SimSide::Right);
  EXPECT_EQ(parse_side("up").error(), "invalid Joy-Con 2 side: up");
  EXPECT_EQ(parse_scenario("Button_Pulse"), Jc2SimScenario::ButtonPulse);
  EXPECT_EQ(parse_scenario("buttons"), Jc2SimScenario::ButtonPulse);
  EXPECT_EQ(parse_scenario("IMU-Demo"), Jc2SimScenario::ImuDemo);
  EXPECT_EQ(parse_scenario("imu").error(), "invalid Joy-Con 2 sim scenario: imu");
  struct Case {
    const char* text;
    Jc2SimButton button;
  };
  const Case cases[] = {{"DPad-Up", Jc2SimButton::Up}, {"ls", Jc2SimButton::LClick}, {"+", Jc2SimButton::Plus},
                        {" - ", Jc2SimButton::Minus},  {"Right_Stick", Jc2SimButton::RClick}, {"CAP", Jc2SimButton::Capture}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_button(c.text), c.button);
  }
  EXPECT_EQ(parse_button(" turbo ").error(), "invalid Joy-Con 2 button:  turbo ");
}

}  // namespace

}  // namespace sim_test
