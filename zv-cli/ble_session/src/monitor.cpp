// `jc2 monitor`: both controllers connected, passthrough on, every input state shown until the
// user stops, passthrough off again whatever way the stream ended.
#include <zv/cli/ble_session/monitor.hpp>

#include <cstdio>

#include <fmt/format.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/ondrel.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_session/reports.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/json.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/ondrel_info.hpp>

#include "jc2_commands.hpp"

namespace zv::cli::commands::ble::session {

namespace {

namespace pj = zv::protocol::jc2;
using namespace asio::experimental::awaitable_operators;
using std::chrono::milliseconds;

std::string_view side_word(std::uint8_t side) { return side == 0 ? "left" : side == 1 ? "right" : "unknown"; }

enum class MonitorMode { screen, lines, json };

LineResult<MonitorMode> parse_monitor_mode(std::span<const std::string> words) {
  std::optional<MonitorMode> mode;
  for (const auto& w : words) {
    MonitorMode m;
    if (w == "tui" || w == "--tui")
      m = MonitorMode::screen;
    else if (w == "print" || w == "--print" || w == "---print")
      m = MonitorMode::lines;
    else if (w == "json" || w == "--json")
      m = MonitorMode::json;
    else if (w == "-h" || w == "--help")
      return fail("usage: jc2 monitor [--print|--json]");
    else
      return fail(fmt::format("unknown jc2 monitor argument: {}", w));
    if (mode && *mode != m) return fail("choose only one jc2 monitor output mode");
    mode = m;
  }
  return mode.value_or(MonitorMode::screen);
}

asio::awaitable<Done> stream_lines(core::BroadcastReceiver<core::Bytes>& rx, bool as_json) {
  for (;;) {
    auto first = co_await (core::ctrl_c() || rx.recv());
    if (first.index() == 0) {
      if (auto& c = std::get<0>(first); !c)
        app::output::warn(fmt::format("failed to listen for Ctrl+C: {}", c.error().message()));
      co_return Done{};
    }
    auto& got = std::get<1>(first);
    if (!got) {
      if (got.error().kind == core::BroadcastError::Kind::lagged) {
        app::output::warn(fmt::format("JC2 monitor skipped {} old frame(s)", got.error().skipped));
        continue;
      }
      co_return fail("INFO_RX channel closed");
    }
    auto state = decode_input_state_frame(*got);
    if (!state) co_return fail(std::move(state.error()));
    if (!*state) continue;
    const std::string line = as_json ? core::json::write(input_state_json(**state)) : format_input_state_line(**state);
    app::output::write_line_stdout(line);
    std::fflush(stdout);
  }
}

}  // namespace

std::expected<std::optional<pj::Jc2InputState>, std::string> decode_input_state_frame(
    std::span<const std::uint8_t> frame) {
  const auto f = zv::ble::ondrel::decode_info_frame(frame);
  if (f.frame_type != zv::protocol::ondrel_info::JC2_INPUT_STATE) return std::nullopt;
  auto s = pj::parse_input_state_payload(f.payload);
  if (!s) return std::unexpected(s.error().message());
  return std::optional<pj::Jc2InputState>(*s);
}

std::string format_input_state_line(const pj::Jc2InputState& s) {
  return fmt::format(
      "{} seq={} buttons=0x{:06x} pressed={} stick=({},{}) trigger=({},{}) accel=({},{},{}) gyro=({},{},{})",
      side_word(s.side), s.seq, s.buttons, format_pressed_buttons(s.buttons, s.side), s.stick_x, s.stick_y, s.trigger_l,
      s.trigger_r, s.accel[0], s.accel[1], s.accel[2], s.gyro[0], s.gyro[1], s.gyro[2]);
}

nlohmann::json input_state_json(const pj::Jc2InputState& s) {
  using nlohmann::json;
  return json{{"side", side_word(s.side)},
              {"seq", s.seq},
              {"buttons", s.buttons},
              {"buttons_hex", fmt::format("0x{:06x}", s.buttons)},
              {"pressed", format_pressed_buttons(s.buttons, s.side)},
              {"stick", {{"x", s.stick_x}, {"y", s.stick_y}}},
              {"trigger", {{"l", s.trigger_l}, {"r", s.trigger_r}}},
              {"imu",
               {{"accel", {{"x", s.accel[0]}, {"y", s.accel[1]}, {"z", s.accel[2]}}},
                {"gyro", {{"x", s.gyro[0]}, {"y", s.gyro[1]}, {"z", s.gyro[2]}}}}}};
}

asio::awaitable<Done> run_monitor(WordCursor& words, LocalSession& s) {
  auto mode = parse_monitor_mode(words.rest());
  if (!mode) co_return std::unexpected(mode.error());
  if (*mode == MonitorMode::screen && !s.monitor_screen)
    co_return fail("the full-screen jc2 monitor is not available here; use jc2 monitor --print or --json");
  const auto bound = jc2_timeout(s, milliseconds(3000));
  auto detail = co_await jc2_call(s, pj::Jc2SubCommand::QUERY_DETAIL, {}, bound, false);
  if (!detail) co_return std::unexpected(detail.error());
  if (detail->status != 0) co_return fail(fmt::format("JC2 detail query failed, status=0x{:02x}", detail->status));
  auto st = pj::parse_status_payload(detail->payload);
  if (!st) co_return fail(fmt::format("failed to decode JC2 detail: {}", st.error().message()));
  if (st->state != pj::Jc2State::BothConnected || !st->left_connected || !st->right_connected)
    co_return fail(fmt::format("jc2 monitor requires active mode with both JoyCon2 connected; current {}",
                               format_jc2_state_line(*st)));
  auto rx = s.peripheral.subscribe_info_rx();
  auto switch_off = [&]() -> asio::awaitable<void> {
    core::Bytes params{0};
    auto off = co_await jc2_call(s, pj::Jc2SubCommand::SET_PASSTHROUGH, std::move(params), bound, false);
    if (!off)
      app::output::warn(fmt::format("failed to disable JC2 passthrough: {}", off.error().message));
    else if (off->status != 0)
      app::output::warn(fmt::format("failed to disable JC2 passthrough, status=0x{:02x}", off->status));
    else
      app::output::print_dim_str("JC2 passthrough disabled.");
  };
  core::Bytes on_params{1};
  auto on = co_await jc2_call(s, pj::Jc2SubCommand::SET_PASSTHROUGH, std::move(on_params), bound, false);
  if (!on) {
    // The adapter may have switched passthrough on and only its answer got lost.
    co_await switch_off();
    co_return std::unexpected(on.error());
  }
  if (on->status != 0) co_return fail(fmt::format("failed to enable JC2 passthrough, status=0x{:02x}", on->status));
  app::output::print_dim_str("JC2 passthrough enabled for monitor stream. Press q to exit.");
  Done result;
  if (*mode == MonitorMode::screen) {
    auto r = co_await s.monitor_screen(rx);
    if (!r) result = fail(std::move(r.error()));
  } else {
    result = co_await stream_lines(rx, *mode == MonitorMode::json);
  }
  co_await switch_off();
  co_return result;
}

}  // namespace zv::cli::commands::ble::session
