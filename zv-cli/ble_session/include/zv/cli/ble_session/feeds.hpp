#pragma once
// The local session's background work on the host peripheral: the two feeds that print what
// the adapter does while the session waits for input, the connection watchdog, the Joy-Con 2
// request with its acknowledgement wait and the family query, the DFU exit, and the group of
// tasks the session aborts (and waits for, bounded) when it closes.

// A standard header before Asio: every file must see the same library configuration.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <zv/ble/ondrel.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/cli/ble_session/session_log.hpp>
#include <zv/core/uuid.hpp>

namespace zv::cli::commands::ble::session {

using PeripheralHandle = zv::ble::peripheral_host::PeripheralHandle;
using PeripheralEvent = zv::ble::peripheral_host::PeripheralEvent;

// Tasks that run beside the session task and are ended with it. Spawned on the session's
// executor; abort cancels them, wait_all waits (bounded) until every one has ended.
class TaskGroup {
 public:
  explicit TaskGroup(asio::any_io_executor ex);
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  void spawn(asio::awaitable<void> task);
  void abort_all();
  // True when every task ended within `limit`.
  asio::awaitable<bool> wait_all(std::chrono::milliseconds limit);
  std::size_t running() const;

  struct State;

 private:
  asio::any_io_executor ex_;
  std::shared_ptr<State> state_;
};

// The set of subscribed host characteristics: "Ondrel connected." when it stops being empty,
// "Ondrel disconnected." when it becomes empty.
struct SubscriptionTracker {
  std::set<core::Uuid> subscribed;
};
std::optional<std::string> track_subscription_state(SubscriptionTracker& tracker, const core::Uuid& uuid,
                                                    bool subscribed);
// After a feed missed events: the tracker takes `now` as its set, with the text of the change.
std::optional<std::string> resync_subscription_state(SubscriptionTracker& tracker, std::set<core::Uuid> now);
// The host characteristics the adapter subscribes (INFO_TX and the three reports) that are
// subscribed now.
std::set<core::Uuid> subscribed_now(const PeripheralHandle& peripheral);

// The end of the line feeds when the session closes. A session that closes right after a
// device-type switch must not swallow the reboot approval the adapter asked for: `finish` has
// the event feed show every event it already received and wait for an automatic REBOOT_ACK
// still under way (the adapter's REBOOT_REQ seen, the peripheral's answer not yet completed),
// within the approval's 2-second bound; the event feed then ends. The caller aborts the rest of
// the group afterwards.
class LineFeedsEnd {
 public:
  struct State;
  explicit LineFeedsEnd(std::shared_ptr<State> state) : state_(std::move(state)) {}
  asio::awaitable<void> finish();

 private:
  std::shared_ptr<State> state_;
};

// The line session's two feeds, their receivers taken at the call so that nothing the adapter
// does after it is missed:
// - connection changes and the automatic REBOOT_ACK above the prompt "> " (an adapter that is
//   already subscribed is announced at once);
// - one description line per INFO_RX frame (not the Joy-Con 2 input stream), the identity
//   summary with the session-ready hint, and a family query (in `family_tasks`) when a
//   Joy-Con 2 connects.
LineFeedsEnd spawn_line_feeds(TaskGroup& tasks, const PeripheralHandle& peripheral, const PromptFlag& at_prompt,
                              std::shared_ptr<TaskGroup> family_tasks);
inline constexpr std::string_view session_ready_hint =
    "Session ready. Try `status`, `jc2 status`, `dfu flash <file> <target>`, or `ble-commands`.";

// One report line about the Joy-Con 2 family of a side; never fails.
asio::awaitable<std::string> query_jc2_family(PeripheralHandle peripheral, std::string side);
// The side named by a JC2_CONNECTED frame with a payload; nothing for any other frame.
std::optional<std::string> jc2_connected_side_of(std::span<const std::uint8_t> frame);

// Ends the process with status 4 (after restoring the terminal) when no adapter subscribes
// within `limit` of the start, or when a connected adapter stays away for `limit`.
void spawn_connection_watchdog(TaskGroup& tasks, PeripheralHandle peripheral, std::chrono::seconds limit,
                               PromptFlag at_prompt);
// (The set of subscribed characteristics among INFO_TX and the three report characteristics,
// and the receivers, are taken at the call, so that nothing is lost before the task runs.)

}  // namespace zv::cli::commands::ble::session
