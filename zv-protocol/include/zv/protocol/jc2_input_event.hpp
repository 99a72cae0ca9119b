#pragma once
// JSON records of decoded Joy-Con input: one input event (`JoyconInput`) and one decoded
// notification with its events (`Jc2InputEventRecord`). Written only.
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zv::core::json {
class Writer;
}

namespace zv::protocol::jc2 {

struct JoyconInput {
  struct Button {
    std::uint32_t mask = 0;
    std::uint32_t pressed = 0;
    std::uint32_t released = 0;
    bool operator==(const Button&) const = default;
  };
  struct Stick {
    std::uint8_t side = 0;  // 1 right, anything else left
    std::int16_t x = 0;
    std::int16_t y = 0;
    bool operator==(const Stick&) const = default;
  };
  struct Imu {
    std::array<float, 3> accel{};
    std::array<float, 3> gyro{};
    bool operator==(const Imu&) const = default;
  };
  struct OpticalMouse {
    std::int16_t dx = 0;
    std::int16_t dy = 0;
    std::uint8_t surface = 0;
    bool operator==(const OpticalMouse&) const = default;
  };
  struct NsoGcTrigger {
    std::uint16_t l = 0;
    std::uint16_t r = 0;
    bool operator==(const NsoGcTrigger&) const = default;
  };
  std::variant<Button, Stick, Imu, OpticalMouse, NsoGcTrigger> event;

  // {"Variant":{fields in order}}; f32 values printed as f32, non-finite as null.
  void write_json(zv::core::json::Writer& w) const;
  std::string to_json_text() const;
  nlohmann::json to_json_value() const;
  bool operator==(const JoyconInput&) const = default;
};

struct Jc2InputEventRecord {
  std::uint8_t side = 0;         // 0 left, 1 right
  std::uint8_t side_source = 0;  // 0 arg, 1 name, 2 fallback
  std::uint8_t seq = 0;
  std::uint32_t button_mask = 0;
  std::uint32_t pressed = 0;
  std::uint32_t released = 0;
  std::vector<std::string> buttons;
  std::vector<std::string> pressed_buttons;
  std::vector<std::string> released_buttons;
  std::int16_t stick_x = 0;
  std::int16_t stick_y = 0;
  std::array<std::int16_t, 3> accel{};
  std::array<std::int16_t, 3> gyro{};
  bool gyro_valid = false;
  std::uint64_t raw_len = 0;
  std::string raw_hex;
  std::vector<JoyconInput> events;

  void write_json(zv::core::json::Writer& w) const;
  // One compact line, members in record order.
  std::string to_json_text() const;
  nlohmann::json to_json_value() const;
};

}  // namespace zv::protocol::jc2
