#pragma once
// The full-screen session view (`--tui`): five tabs over a shared state that two feeders fill
// from the host peripheral, a status line and a one-line command prompt. Commands run through
// the view's line runner over the local executor, as at the prompt. The terminal is restored on every way out.

// A standard header before Asio: every file must see the same library configuration.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/ble/device_mode.hpp>
#include <zv/cli/ble_session/local.hpp>
#include <zv/platform/terminal.hpp>

namespace zv::cli::commands::ble::session {

struct SessionViewState {
  std::string advertised_uuid;
  std::string last_rx = "-";
  std::string last_tx = "-";
  std::string last_ack = "-";
  std::string jc2_status = "unknown";
  std::string dfu_status = "idle";
  std::deque<std::string> log;
  std::optional<std::string> device_id;
  bool info_tx_subscribed = false;
  bool hid_subscribed = false;
  zv::ble::DeviceMode mode = zv::ble::DeviceMode::Kbm;
};

// The state behind the log's mutex: the feeders, the loop and the line runner share it.
struct SharedViewState {
  ViewLog log;  // its mutex guards `state` too
  SessionViewState state;
};

inline constexpr const char* view_tab_titles[5] = {"Overview", "Protocol Log", "JC2", "DFU", "Help"};
inline constexpr std::string_view view_ready_status = "TUI ready. Press ? for help, : for command, q to quit.";

// The loop's own state and what a key does to it.
struct ViewLoop {
  int tab = 0;
  bool command_mode = false;
  std::string buffer;
  std::string status = std::string(view_ready_status);
};
struct KeyEffect {
  std::optional<std::string> run;  // a command to run
  bool quit = false;
};
KeyEffect handle_view_key(ViewLoop& loop, const platform::terminal::Key& key);

// One frame, as rows of text, for a terminal of `size`.
std::vector<std::string> draw_session_view(const SessionViewState& state, const ViewLoop& loop,
                                           platform::terminal::Size size);

// The feeders (each ends when its stream closes or it is aborted), their receivers taken by
// the caller before anything can be missed.
asio::awaitable<void> feed_view_info_rx(core::BroadcastReceiver<core::Bytes> frames, PeripheralHandle peripheral,
                                        std::shared_ptr<SharedViewState> view, std::shared_ptr<TaskGroup> family_tasks);
// A feeder that fell behind notes it in the log and goes on; the events feeder then takes the
// peripheral's subscriptions as they are now.
asio::awaitable<void> feed_view_peripheral_events(core::BroadcastReceiver<PeripheralEvent> events,
                                                  PeripheralHandle peripheral, SubscriptionTracker tracker,
                                                  std::shared_ptr<SharedViewState> view);

// Runs the view until `q` or a quitting command; the terminal's error otherwise.
asio::awaitable<CmdResult<void>> run_session_view(LocalSession& ctx,
                                                  const zv::ble::peripheral::PeripheralConfig& config);

}  // namespace zv::cli::commands::ble::session
