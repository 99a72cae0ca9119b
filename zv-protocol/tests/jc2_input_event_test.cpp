#include "zv/protocol/jc2_input_event.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "zv/core/json.hpp"

namespace zv::protocol::jc2 {
namespace jc2_input_event_test {

TEST(Jc2InputEvents, EventForms) {
  EXPECT_EQ((JoyconInput{JoyconInput::Button{16, 16, 0}}.to_json_text()),
            R"({"Button":{"mask":16,"pressed":16,"released":0}})");
  EXPECT_EQ((JoyconInput{JoyconInput::Stick{1, -5, 7}}.to_json_text()), R"({"Stick":{"side":"Right","x":-5,"y":7}})");
  EXPECT_EQ((JoyconInput{JoyconInput::Stick{0, 0, 0}}.to_json_text()), R"({"Stick":{"side":"Left","x":0,"y":0}})");
  JoyconInput imu{JoyconInput::Imu{{0.1f, -1.0f, std::numeric_limits<float>::infinity()}, {0, 0, 1e16f}}};
  EXPECT_EQ(imu.to_json_text(), R"({"Imu":{"accel":[0.1,-1.0,null],"gyro":[0.0,0.0,1e16]}})");
  EXPECT_EQ(zv::core::json::write(imu.to_json_value()), R"({"Imu":{"accel":[0.1,-1.0,null],"gyro":[0.0,0.0,1e16]}})");
  EXPECT_EQ((JoyconInput{JoyconInput::NsoGcTrigger{3, 4}}.to_json_text()), R"({"NsoGcTrigger":{"l":3,"r":4}})");
}

TEST(Jc2InputEvents, RecordOrders) {
  Jc2InputEventRecord r;
  r.side = 1;
  r.side_source = 2;
  r.seq = 9;
  r.button_mask = 0x800;
  r.pressed = 0x800;
  r.buttons = {"A"};
  r.pressed_buttons = {"A"};
  r.stick_x = -3;
  r.accel = {-1, 2, 3};
  r.raw_len = 3;
  r.raw_hex = "0a0b0c";
  auto text = r.to_json_text();
  EXPECT_EQ(text,
            R"({"side":"right","side_source":"fallback","seq":9,"button_mask":2048,"pressed":2048,"released":0,)"
            R"("buttons":["A"],"pressed_buttons":["A"],"released_buttons":[],"stick_x":-3,"stick_y":0,)"
            R"("accel":[-1,2,3],"gyro":[0,0,0],"gyro_valid":false,"raw_len":3,"raw_hex":"0a0b0c","events":[]})");
  auto printed = zv::core::json::write(r.to_json_value());
  EXPECT_TRUE(printed.starts_with(R"({"accel":)"));
  EXPECT_TRUE(printed.ends_with(R"("stick_y":0})"));
}

}  // namespace jc2_input_event_test
}  // namespace zv::protocol::jc2
