#include <zv/ble/jc2_peripheral.hpp>

#include <type_traits>

#include <zv/core/debug.hpp>
#include <zv/core/json.hpp>

namespace zv::ble::jc2_peripheral {

using zv::core::json::Writer;

std::string_view side_name(Jc2SimSide side) { return side == Jc2SimSide::Left ? "left" : "right"; }

std::string_view scenario_name(Jc2SimScenario scenario) {
  switch (scenario) {
    case Jc2SimScenario::Neutral: return "neutral";
    case Jc2SimScenario::ButtonPulse: return "button-pulse";
    case Jc2SimScenario::StickSweep: return "stick-sweep";
    case Jc2SimScenario::ImuDemo: return "imu-demo";
  }
  return "neutral";
}

namespace {

void optional_byte(Writer& w, std::optional<std::uint8_t> v) {
  if (v) {
    w.unsigned_integer(*v);
  } else {
    w.null();
  }
}

// A one-byte variant: its "type" word and its one field.
void byte_command(Writer& w, std::string_view type, std::string_view field, std::uint8_t value) {
  w.key("type").string(type).key(field).unsigned_integer(value);
}

void stick(Writer& w, const std::array<std::uint16_t, 2>& s) {
  w.begin_array().unsigned_integer(s[0]).unsigned_integer(s[1]).end_array();
}

}  // namespace

void Jc2InitCommand::serialize(Writer& w) const {
  w.begin_object();
  std::visit(
      [&w](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, FeatureSetMask>) {
          byte_command(w, "feature_set_mask", "mask", c.mask);
        } else if constexpr (std::is_same_v<T, FeatureEnable>) {
          byte_command(w, "feature_enable", "mask", c.mask);
        } else if constexpr (std::is_same_v<T, SelectReport>) {
          byte_command(w, "select_report", "report", c.report);
        } else if constexpr (std::is_same_v<T, Led>) {
          byte_command(w, "led", "pattern", c.pattern);
        } else if constexpr (std::is_same_v<T, EmitSound>) {
          byte_command(w, "emit_sound", "sample", c.sample);
        } else {
          w.key("type").string("unknown");
          w.key("cmd");
          optional_byte(w, c.cmd);
          w.key("subcmd");
          optional_byte(w, c.subcmd);
          w.key("payload").begin_array();
          for (std::uint8_t b : c.payload) w.unsigned_integer(b);
          w.end_array();
        }
      },
      value);
  w.end_object();
}

void debug_write(std::string& out, const Jc2InitCommand& c) {
  using zv::core::DebugStruct;
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Jc2InitCommand::FeatureSetMask>) {
          DebugStruct(out, "FeatureSetMask").field("mask", v.mask).finish();
        } else if constexpr (std::is_same_v<T, Jc2InitCommand::FeatureEnable>) {
          DebugStruct(out, "FeatureEnable").field("mask", v.mask).finish();
        } else if constexpr (std::is_same_v<T, Jc2InitCommand::SelectReport>) {
          DebugStruct(out, "SelectReport").field("report", v.report).finish();
        } else if constexpr (std::is_same_v<T, Jc2InitCommand::Led>) {
          DebugStruct(out, "Led").field("pattern", v.pattern).finish();
        } else if constexpr (std::is_same_v<T, Jc2InitCommand::EmitSound>) {
          DebugStruct(out, "EmitSound").field("sample", v.sample).finish();
        } else {
          DebugStruct(out, "Unknown").field("cmd", v.cmd).field("subcmd", v.subcmd).field("payload", v.payload).finish();
        }
      },
      c.value);
}

void Jc2SimEvent::write_side_field(Writer& w, Jc2SimSide side) { w.string(side_name(side)); }

void Jc2SimEvent::write_scenario_field(Writer& w, Jc2SimScenario scenario) { w.string(scenario_name(scenario)); }

void Jc2SimEvent::serialize(Writer& w) const {
  w.begin_object();
  std::visit(
      [&w](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Advertising>) {
          w.key("event").string("advertising");
          w.key("adapter").string(e.adapter);
          w.key("local_name").string(e.local_name);
          w.key("side");
          write_side_field(w, e.side);
          w.key("manufacturer_id").unsigned_integer(e.manufacturer_id);
          w.key("manufacturer_data_hex").string(e.manufacturer_data_hex);
        } else if constexpr (std::is_same_v<T, Subscription>) {
          w.key("event").string("subscription").key("subscribed").boolean(e.subscribed);
        } else if constexpr (std::is_same_v<T, InitCommand>) {
          w.key("event").string("init_command").key("command");
          e.command.serialize(w);
          w.key("accepted").boolean(e.accepted).key("ready").boolean(e.ready);
        } else if constexpr (std::is_same_v<T, Ready>) {
          w.key("event").string("ready");
        } else if constexpr (std::is_same_v<T, Frame>) {
          w.key("event").string("frame");
          w.key("frame_index").unsigned_integer(e.frame_index);
          w.key("counter").unsigned_integer(e.counter);
          w.key("side");
          write_side_field(w, e.side);
          w.key("scenario");
          write_scenario_field(w, e.scenario);
          w.key("button_mask").unsigned_integer(e.button_mask);
          w.key("left_stick");
          stick(w, e.left_stick);
          w.key("right_stick");
          stick(w, e.right_stick);
        } else if constexpr (std::is_same_v<T, Warning>) {
          w.key("event").string("warning").key("message").string(e.message);
        } else {
          w.key("event").string("stopped");
        }
      },
      value);
  w.end_object();
}

}  // namespace zv::ble::jc2_peripheral
