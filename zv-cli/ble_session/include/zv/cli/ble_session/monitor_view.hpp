#pragma once
// The pieces of `jc2 monitor`: the monitor state and the full-screen
// view with its two panels (the line layer decodes the frames and writes the text and JSON
// lines).

// A standard header before Asio: every file must see the same library configuration.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/core/async_broadcast.hpp>
#include <zv/core/bytes.hpp>
#include <zv/platform/terminal.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::cli::commands::ble::session {

struct Jc2MonitorState {
  std::string status = "waiting for input frames";
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> last_frame;
  std::optional<protocol::jc2::Jc2InputState> left;
  std::optional<protocol::jc2::Jc2InputState> right;
  std::uint64_t frames = 0;
  std::uint64_t skipped = 0;
  std::uint16_t zero_imu_streak = 0;

  void on_frame(const protocol::jc2::Jc2InputState& s);
  void on_lagged(std::uint64_t n);
};

std::vector<std::string> render_jc2_panel(const std::optional<protocol::jc2::Jc2InputState>& s);
std::vector<std::string> draw_jc2_monitor(const Jc2MonitorState& st, platform::terminal::Size size,
                                          std::chrono::steady_clock::time_point now);

// The full-screen loop: drains the frames, draws, waits up to 80 ms for q, Esc or Ctrl+C; the
// terminal is restored before it returns. "INFO_RX channel closed", a decoding error, or the
// terminal's error end it with that text.
asio::awaitable<std::expected<void, std::string>> run_jc2_monitor_tui(core::BroadcastReceiver<core::Bytes>& frames);

}  // namespace zv::cli::commands::ble::session
