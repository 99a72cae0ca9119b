#include <zv/cli/sim/output.hpp>

#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/core/debug.hpp>
#include <zv/core/json.hpp>

namespace zv::cli::commands::sim {

namespace out = zv::cli::app::output;

namespace {

int emit_error(const out::Sink& sink, std::string_view kind, std::string_view message, int status) {
  if (sink.json()) {
    nlohmann::json obj = nlohmann::json::object();
    obj["event"] = "error";
    obj["kind"] = kind;
    obj["message"] = message;
    out::print_json_line(obj);
  } else {
    out::print_error(message);
  }
  return status;
}

}  // namespace

int emit_sim_error_event(const out::Sink& sink, std::string_view message) {
  return emit_error(sink, "input", message, 1);
}
int emit_sim_device_event(const out::Sink& sink, std::string_view message) {
  return emit_error(sink, "device", message, 4);
}

std::string not_implemented_message(std::string_view target) {
  return fmt::format("zentravoke sim {} is reserved for a later simulator phase", target);
}

int emit_not_implemented_event(const out::Sink& sink, std::string_view target) {
  std::string message = not_implemented_message(target);
  if (sink.json()) {
    nlohmann::json obj = nlohmann::json::object();
    obj["event"] = "not_implemented";
    obj["message"] = message;
    obj["target"] = target;
    out::print_json_line(obj);
  } else {
    out::write_line_stdout(out::yellow(message));
  }
  return 1;
}

std::string advertising_line(std::string_view local_name, std::string_view side, std::string_view adapter,
                             std::uint16_t manufacturer_id, std::string_view manufacturer_data_hex) {
  return fmt::format("Advertising {} ({}) on {}; mfg=0x{:04X}:{}", local_name, side, adapter, manufacturer_id,
                     manufacturer_data_hex);
}

std::string subscription_line(bool subscribed) {
  return subscribed ? "Ondrel subscribed to JC2 input notifications."
                    : "Ondrel unsubscribed from JC2 input notifications.";
}

std::string init_command_line(std::string_view command, bool accepted, bool ready) {
  return fmt::format("init command: {} accepted={} ready={}", command, accepted, ready);
}

std::string frame_line(std::uint64_t frame_index, std::uint8_t counter, std::string_view side, std::string_view scenario,
                       std::uint32_t button_mask, std::array<std::uint16_t, 2> left_stick,
                       std::array<std::uint16_t, 2> right_stick) {
  return fmt::format("frame={} ctr=0x{:02X} side={} scenario={} buttons=0x{:06X} L=({}, {}) R=({}, {})", frame_index,
                     counter, side, scenario, button_mask, left_stick[0], left_stick[1], right_stick[0],
                     right_stick[1]);
}

bool frame_is_shown(std::uint64_t frame_index, std::uint16_t stride) {
  if (stride <= 1) return true;
  return frame_index % stride == 0;
}

void print_sim_notification(const out::Sink& sink, const Jc2SimEvent& event, std::uint16_t frame_stride) {
  namespace jp = zv::ble::jc2_peripheral;
  if (sink.json()) {
    zv::core::json::Writer w;
    event.serialize(w);
    out::print_json(w);
    return;
  }
  std::visit(
      [&sink, frame_stride](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Jc2SimEvent::Advertising>) {
          sink.print_dim(advertising_line(e.local_name, jp::side_name(e.side), e.adapter, e.manufacturer_id,
                                          e.manufacturer_data_hex));
        } else if constexpr (std::is_same_v<T, Jc2SimEvent::Subscription>) {
          if (e.subscribed) {
            sink.print_cyan(subscription_line(true));
          } else {
            sink.print_yellow(subscription_line(false));
          }
        } else if constexpr (std::is_same_v<T, Jc2SimEvent::InitCommand>) {
          sink.print_dim(init_command_line(zv::core::to_debug(e.command), e.accepted, e.ready));
        } else if constexpr (std::is_same_v<T, Jc2SimEvent::Ready>) {
          sink.print_green(ready_line);
        } else if constexpr (std::is_same_v<T, Jc2SimEvent::Frame>) {
          if (!frame_is_shown(e.frame_index, frame_stride)) return;
          sink.print_dim(frame_line(e.frame_index, e.counter, jp::side_name(e.side), jp::scenario_name(e.scenario),
                                    e.button_mask, e.left_stick, e.right_stick));
        } else if constexpr (std::is_same_v<T, Jc2SimEvent::Warning>) {
          sink.print_yellow(e.message);
        } else {
          sink.print_green(stopped_line);
        }
      },
      event.value);
}

}  // namespace zv::cli::commands::sim
