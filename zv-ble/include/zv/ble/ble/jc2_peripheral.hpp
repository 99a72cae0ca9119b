#pragma once
// The records of the simulated Joy-Con 2 peripheral: what the adapter wrote to it during its
// init sequence, and the events of a running simulator, with their JSON forms.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zv::core::json {
class Writer;
}

namespace zv::ble::ble::jc2_peripheral {

enum class Jc2SimSide : std::uint8_t { Left = 0, Right = 1 };
// "left", "right".
std::string_view side_name(Jc2SimSide side);

enum class Jc2SimScenario : std::uint8_t { Neutral = 0, ButtonPulse = 1, StickSweep = 2, ImuDemo = 3 };
// "neutral", "button-pulse", "stick-sweep", "imu-demo".
std::string_view scenario_name(Jc2SimScenario scenario);

// One command of the adapter's init sequence, as the peripheral decoded it.
struct Jc2InitCommand {
  struct FeatureSetMask {
    std::uint8_t mask = 0;
    bool operator==(const FeatureSetMask&) const = default;
  };
  struct FeatureEnable {
    std::uint8_t mask = 0;
    bool operator==(const FeatureEnable&) const = default;
  };
  struct SelectReport {
    std::uint8_t report = 0;
    bool operator==(const SelectReport&) const = default;
  };
  struct Led {
    std::uint8_t pattern = 0;
    bool operator==(const Led&) const = default;
  };
  struct EmitSound {
    std::uint8_t sample = 0;
    bool operator==(const EmitSound&) const = default;
  };
  struct Unknown {
    std::optional<std::uint8_t> cmd;
    std::optional<std::uint8_t> subcmd;
    std::vector<std::uint8_t> payload;
    bool operator==(const Unknown&) const = default;
  };
  std::variant<FeatureSetMask, FeatureEnable, SelectReport, Led, EmitSound, Unknown> value;

  // {"type":"feature_set_mask","mask":47}, ...; "type" first, then the fields in order; an
  // absent cmd or subcmd of Unknown is null and its payload an array of numbers.
  void serialize(zv::core::json::Writer& w) const;
  bool operator==(const Jc2InitCommand&) const = default;
};

// The diagnostic form: the variant's name and its fields in braces, e.g.
// "FeatureSetMask { mask: 47 }" or "Unknown { cmd: None, subcmd: Some(3), payload: [1, 2] }".
void debug_write(std::string& out, const Jc2InitCommand& c);

// One event of a running simulator.
struct Jc2SimEvent {
  struct Advertising {
    std::string adapter;
    std::string local_name;
    Jc2SimSide side = Jc2SimSide::Right;
    std::uint16_t manufacturer_id = 0;
    std::string manufacturer_data_hex;
    bool operator==(const Advertising&) const = default;
  };
  struct Subscription {
    bool subscribed = false;
    bool operator==(const Subscription&) const = default;
  };
  struct InitCommand {
    Jc2InitCommand command;
    bool accepted = false;
    bool ready = false;
    bool operator==(const InitCommand&) const = default;
  };
  struct Ready {
    bool operator==(const Ready&) const = default;
  };
  struct Frame {
    std::uint64_t frame_index = 0;
    std::uint8_t counter = 0;
    Jc2SimSide side = Jc2SimSide::Right;
    Jc2SimScenario scenario = Jc2SimScenario::Neutral;
    std::uint32_t button_mask = 0;
    std::array<std::uint16_t, 2> left_stick{};
    std::array<std::uint16_t, 2> right_stick{};
    bool operator==(const Frame&) const = default;
  };
  struct Warning {
    std::string message;
    bool operator==(const Warning&) const = default;
  };
  struct Stopped {
    bool operator==(const Stopped&) const = default;
  };
  std::variant<Advertising, Subscription, InitCommand, Ready, Frame, Warning, Stopped> value;

  // One object: "event" with the alternative's name ("advertising", "subscription",
  // "init_command", "ready", "frame", "warning", "stopped"), then its fields in order; side and
  // scenario as their words, each stick as a two-element array.
  void serialize(zv::core::json::Writer& w) const;
  // The value of a "side" / "scenario" member.
  static void write_side_field(zv::core::json::Writer& w, Jc2SimSide side);
  static void write_scenario_field(zv::core::json::Writer& w, Jc2SimScenario scenario);
  bool operator==(const Jc2SimEvent&) const = default;
};

}  // namespace zv::ble::ble::jc2_peripheral
