#pragma once
// The records of the simulated Joy-Con 2 peripheral: what the adapter wrote to it during its
// init sequence, and the events of a running simulator, with their JSON forms.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/ble/error.hpp>
#include <zv/core/async_broadcast.hpp>
#include <zv/core/uuid.hpp>

namespace zv::platform::ble {
class GattServer;
}

namespace zv::core::json {
class Writer;
}

namespace zv::ble::jc2_peripheral {

enum class Jc2SimSide : std::uint8_t { Left = 0, Right = 1 };
// "left", "right".
std::string_view side_name(Jc2SimSide side);

enum class Jc2SimScenario : std::uint8_t { Neutral = 0, ButtonPulse = 1, StickSweep = 2, ImuDemo = 3 };
// "neutral", "button-pulse", "stick-sweep", "imu-demo".
std::string_view scenario_name(Jc2SimScenario scenario);

// The buttons a simulated controller can press: 0 to 10 on the left Joy-Con 2, 11 to 20 on the
// right one.
enum class Jc2SimButton : std::uint8_t {
  Up = 0, Down, Left, Right, Minus, L, Zl, LClick, Capture, Sl, Sr,
  A = 11, B, X, Y, Plus, R, Zr, RClick, Home, Chat,
};
// "up", "down", …, "lclick", …, "chat".
std::string_view button_name(Jc2SimButton button);
Jc2SimSide button_side(Jc2SimButton button);
// The button's bit in the 24-bit mask of the input notification.
std::uint32_t button_bit(Jc2SimButton button);

struct Jc2SimConfig {
  std::string name;
  std::optional<std::string> adapter;
  std::uint16_t rate_hz = 60;
  Jc2SimSide side = Jc2SimSide::Right;
  Jc2SimScenario scenario = Jc2SimScenario::Neutral;
  Jc2SimButton button = Jc2SimButton::A;
};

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

// The simulated controller's GATT layout: one service with the input characteristic (notify)
// and the command characteristic (write) that takes the init command frames.
core::Uuid service_uuid();
core::Uuid input_characteristic_uuid();
core::Uuid command_characteristic_uuid();
// The advertised Nintendo manufacturer data: 01 00 03 7E and the side's model bytes.
std::vector<std::uint8_t> manufacturer_data(Jc2SimSide side);
inline constexpr std::uint16_t manufacturer_id = 0x0553;

// Decodes one write of the adapter; Unknown for a frame of another command or none at all.
Jc2InitCommand decode_init_command(std::span<const std::uint8_t> frame);

// The input of frame `index` of a scenario: button mask and the two sticks.
struct ScenarioFrame {
  std::uint32_t button_mask = 0;
  std::array<std::uint16_t, 2> left_stick{};
  std::array<std::uint16_t, 2> right_stick{};
  bool imu = false;
};
ScenarioFrame scenario_frame(const Jc2SimConfig& config, std::uint64_t index);

struct SimulatorState;

// A running simulator: its events (advertising, subscriptions, init commands, ready, frames,
// warnings) from its start on. stop() withdraws the peripheral; the stream then closes.
class RunningSimulator {
 public:
  core::BroadcastReceiver<Jc2SimEvent>& events() { return events_; }
  asio::awaitable<void> stop();

  RunningSimulator(std::shared_ptr<SimulatorState> st, core::BroadcastReceiver<Jc2SimEvent> rx)
      : st_(std::move(st)), events_(std::move(rx)) {}

 private:
  std::shared_ptr<SimulatorState> st_;
  core::BroadcastReceiver<Jc2SimEvent> events_;
};

// Publishes the service, advertises and streams the scenario once the adapter has subscribed
// and sent its init sequence. `server` defaults to the process's stack.
asio::awaitable<BleResult<std::unique_ptr<RunningSimulator>>> start(Jc2SimConfig config,
                                                                    std::shared_ptr<platform::ble::GattServer> server = nullptr);

}  // namespace zv::ble::jc2_peripheral
