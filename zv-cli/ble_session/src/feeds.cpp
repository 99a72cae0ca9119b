#include <zv/cli/ble_session/feeds.hpp>

#include <cstdio>
#include <cstdlib>
#include <variant>

#include <fmt/format.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_session/describe.hpp>
#include <zv/cli/ble_session/exchange.hpp>
#include <zv/cli/ble_session/reports.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_sync.hpp>
#include <zv/core/standard_streams.hpp>
#include <zv/core/text.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/adapter_words/jc2_link.hpp>
#include <zv/platform/terminal.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/ondrel_info.hpp>
#include <zv/protocol/ondrel_jc2.hpp>

namespace zv::cli::commands::ble::session {
namespace ph = zv::ble::peripheral_host;
namespace constants = zv::ble::constants;
using core::BroadcastError;
using namespace asio::experimental::awaitable_operators;

// ---------------------------------------------------------------------------------------------
// Task group

struct TaskGroup::State {
  std::vector<std::shared_ptr<asio::cancellation_signal>> signals;
  std::size_t running = 0;
  asio::steady_timer* waiter = nullptr;  // wait_all's timer while it waits
};

TaskGroup::TaskGroup(asio::any_io_executor ex) : ex_(std::move(ex)), state_(std::make_shared<State>()) {}
TaskGroup::~TaskGroup() { abort_all(); }

void TaskGroup::spawn(asio::awaitable<void> task) {
  auto sig = std::make_shared<asio::cancellation_signal>();
  state_->signals.push_back(sig);
  ++state_->running;
  auto st = state_;
  asio::co_spawn(ex_, std::move(task), asio::bind_cancellation_slot(sig->slot(), [st, sig](std::exception_ptr) {
                   --st->running;
                   std::erase(st->signals, sig);
                   if (st->running == 0 && st->waiter) st->waiter->cancel();
                 }));
}

void TaskGroup::abort_all() {
  // Each signal is emitted on the executor the tasks run on; the copy keeps the list stable
  // while completions remove their entries.
  for (const auto& sig : std::vector(state_->signals)) {
    asio::post(ex_, [sig] { sig->emit(asio::cancellation_type::terminal); });
  }
}

asio::awaitable<bool> TaskGroup::wait_all(std::chrono::milliseconds limit) {
  if (state_->running == 0) co_return true;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(limit);
  state_->waiter = &timer;
  co_await timer.async_wait(core::use_nothrow);
  state_->waiter = nullptr;
  co_return state_->running == 0;
}

std::size_t TaskGroup::running() const { return state_->running; }

// ---------------------------------------------------------------------------------------------
// Feeds

std::optional<std::string> resync_subscription_state(SubscriptionTracker& t, std::set<core::Uuid> now) {
  const bool was_empty = t.subscribed.empty();
  t.subscribed = std::move(now);
  if (was_empty && !t.subscribed.empty()) return std::string("Ondrel connected.");
  if (!was_empty && t.subscribed.empty()) return std::string("Ondrel disconnected.");
  return std::nullopt;
}

std::optional<std::string> track_subscription_state(SubscriptionTracker& t, const core::Uuid& uuid, bool subscribed) {
  auto next = t.subscribed;
  if (subscribed)
    next.insert(uuid);
  else
    next.erase(uuid);
  return resync_subscription_state(t, std::move(next));
}

std::set<core::Uuid> subscribed_now(const PeripheralHandle& p) {
  std::set<core::Uuid> set;
  for (auto u : {constants::info_tx_char_uuid(), constants::kbm_report_char_uuid(), constants::nspro_report_char_uuid(),
                 constants::xbox_report_char_uuid()})
    if (p.is_subscribed(u)) set.insert(u);
  return set;
}

struct LineFeedsEnd::State {
  // The session closes. The flag is the request; the notification wakes a feed that waits (a
  // notification can be lost to an event that woke the feed at the same time, the flag cannot).
  std::atomic<bool> asked_flag{false};
  core::Notify asked;
  core::Notify ended;  // the event feed has ended
};

asio::awaitable<void> LineFeedsEnd::finish() {
  state_->asked_flag.store(true);
  state_->asked.notify_one();
  (void)co_await core::timeout_or_none(state_->ended.wait(), std::chrono::seconds(3));
}

namespace {

// How long a REBOOT_ACK of the peripheral may take (the bound of its write).
constexpr std::chrono::seconds approval_bound{2};

asio::awaitable<void> print_peripheral_events(core::BroadcastReceiver<PeripheralEvent> events,
                                              PeripheralHandle peripheral, SubscriptionTracker tracker,
                                              PromptFlag at_prompt, std::shared_ptr<LineFeedsEnd::State> end) {
  struct Ended {
    std::shared_ptr<LineFeedsEnd::State> end;
    ~Ended() { end->ended.notify_one(); }
  } ended{end};
  if (!tracker.subscribed.empty()) print_above_prompt(app::output::cyan("ℹ") + " Ondrel connected.", at_prompt);
  // REBOOT_REQs that the peripheral answers by itself, whose REBOOT_ACK has not completed yet.
  std::size_t approvals_owed = 0;
  // Shows one event; false once the feed is to end.
  auto show = [&](core::BroadcastResult<PeripheralEvent> ev) {
    if (!ev) {
      if (ev.error().kind != BroadcastError::Kind::lagged) return false;
      // A burst of INFO_RX frames (each one is an event too) overran this feed: the lost events
      // may have been connection changes, so the tracker takes the subscriptions as they are now.
      SessionLog::write_line(
          fmt::format("(peripheral event feed fell behind; {} event(s) not shown)", ev.error().skipped));
      if (auto text = resync_subscription_state(tracker, subscribed_now(peripheral)))
        print_above_prompt(app::output::cyan("ℹ") + " " + *text, at_prompt);
      return true;
    }
    if (auto* sub = std::get_if<PeripheralEvent::Subscription>(&ev->event)) {
      if (auto text = track_subscription_state(tracker, sub->uuid, sub->subscribed))
        print_above_prompt(app::output::cyan("ℹ") + " " + *text, at_prompt);
    } else if (auto* rx = std::get_if<PeripheralEvent::InfoRx>(&ev->event)) {
      if (zv::ble::ondrel::decode_info_frame(rx->bytes).frame_type == zv::protocol::ondrel_info::REBOOT_REQ) ++approvals_owed;
    } else if (std::holds_alternative<PeripheralEvent::RebootAckSent>(ev->event)) {
      if (approvals_owed > 0) --approvals_owed;
      print_above_prompt("[INFO_TX] REBOOT_ACK 850100 (auto)", at_prompt);
    }
    return true;
  };
  while (!end->asked_flag.load()) {
    auto woke = co_await (events.recv() || end->asked.wait());
    if (woke.index() == 1) {
      if (!std::get<1>(woke)) co_return;  // aborted
      break;
    }
    if (!show(std::move(std::get<0>(woke)))) co_return;
  }
  // The session closes: what was already received, then the approvals still under way, all
  // within the bound (an adapter that floods the host does not hold the close up).
  const auto deadline = std::chrono::steady_clock::now() + approval_bound;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) co_return;
    auto ev = events.try_recv();
    if (!ev && ev.error().kind == BroadcastError::Kind::empty) {
      if (approvals_owed == 0) co_return;
      auto next = co_await core::timeout_or_none(events.recv(), left);
      if (!next) co_return;
      ev = std::move(*next);
    }
    if (!show(std::move(ev))) co_return;
  }
}

}  // namespace

std::optional<std::string> jc2_connected_side_of(std::span<const std::uint8_t> frame) {
  namespace oi = zv::protocol::ondrel_info;
  const auto f = zv::ble::ondrel::decode_info_frame(frame);
  if (f.frame_type != oi::JC2_CONNECTED) return std::nullopt;
  const auto event = oi::Jc2Connected::parse(f.payload);
  if (!event) return std::nullopt;
  return std::string(oi::jc2_event_side_name(event->side));
}

namespace {

asio::awaitable<void> print_family_query(PeripheralHandle peripheral, PromptFlag at_prompt, std::string side) {
  auto line = co_await query_jc2_family(std::move(peripheral), std::move(side));
  print_above_prompt(line, at_prompt);
}

asio::awaitable<void> print_info_rx_frames(core::BroadcastReceiver<core::Bytes> frames, PeripheralHandle peripheral,
                                           PromptFlag at_prompt, std::shared_ptr<TaskGroup> family_tasks) {
  IdentityPushState identity;
  for (;;) {
    auto frame = co_await frames.recv();
    if (!frame) {
      if (frame.error().kind != BroadcastError::Kind::lagged) co_return;
      // A burst (the Joy-Con 2 input stream, which this feed never shows) overran it: the lag
      // goes to the session log only, so that input frames never put a line on the console.
      SessionLog::write_line(fmt::format("(INFO_RX feed fell behind; {} frame(s) not shown)", frame.error().skipped));
      continue;
    }
    const auto f = zv::ble::ondrel::decode_info_frame(*frame);
    if (f.frame_type == zv::protocol::ondrel_info::JC2_INPUT_STATE) continue;
    std::vector<std::string> lines{describe_info_frame("INFO_RX", *frame)};
    if (auto summary = track_identity_push(identity, *frame)) {
      lines.push_back(*summary);
      lines.emplace_back(session_ready_hint);
    }
    print_lines_logged(lines, at_prompt, "> ");
    if (auto side = jc2_connected_side_of(*frame); side && family_tasks)
      family_tasks->spawn(print_family_query(peripheral, at_prompt, *side));
  }
}

}  // namespace

LineFeedsEnd spawn_line_feeds(TaskGroup& tasks, const PeripheralHandle& peripheral, const PromptFlag& at_prompt,
                              std::shared_ptr<TaskGroup> family_tasks) {
  auto frames = peripheral.subscribe_info_rx();
  auto events = peripheral.subscribe_events();
  SubscriptionTracker tracker{subscribed_now(peripheral)};
  auto end = std::make_shared<LineFeedsEnd::State>();
  tasks.spawn(print_info_rx_frames(std::move(frames), peripheral, at_prompt, std::move(family_tasks)));
  tasks.spawn(print_peripheral_events(std::move(events), peripheral, std::move(tracker), at_prompt, end));
  return LineFeedsEnd(std::move(end));
}

// ---------------------------------------------------------------------------------------------
// Joy-Con 2 acknowledgement wait, family query, DFU exit

namespace {

// The query comes as a controller connects, while the adapter is still busy with it: it is given
// longer than the query's own bound.
constexpr std::chrono::milliseconds family_query_limit{3000};

}  // namespace

asio::awaitable<std::string> query_jc2_family(PeripheralHandle peripheral, std::string side) {
  namespace adapter = zv::device_ondrel::client;
  // The adapter is given up to 10 s to subscribe INFO_TX first: the query comes as a controller
  // connects, which may be right after the adapter itself did.
  zv::device_ondrel::ble_host::PeripheralExchange exchange(std::move(peripheral),
                                                           {.subscribe_bound = std::chrono::seconds(10)});
  const auto request = zv::adapter_words::Query<protocol::jc2::Jc2Families>{}.request();
  auto ack = co_await adapter::jc2(exchange, request.code, request.params, family_query_limit);
  if (!ack)
    co_return fmt::format("JC2 {} connected: family query failed: {}", side, request_failure(ack.error(), request));
  if (ack->status != 0)
    co_return fmt::format("JC2 {} connected: family query failed, status=0x{:02x}", side, ack->status);
  auto families = protocol::jc2::Jc2Families::parse(ack->payload);
  if (!families) co_return fmt::format("JC2 {} connected: family decode failed: {}", side, families.error().message());
  co_return family_label(side, families->to_bytes());
}

// ---------------------------------------------------------------------------------------------
// Connection watchdog

namespace {

struct WatchdogState {
  std::set<core::Uuid> subscribed;
  bool seen = false;
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

[[noreturn]] void end_process(int status) {
  // Every way out leaves the terminal as it was found, this one included.
  platform::terminal::restore_terminal();
  core::exit_at_once(status);
}

asio::awaitable<void> watchdog_loop(PeripheralHandle peripheral, core::BroadcastReceiver<PeripheralEvent> events,
                                    std::chrono::seconds limit, PromptFlag at_prompt, WatchdogState st) {
  // One stream, watched alone: each INFO_RX write comes as an event too. A race of two receives
  // drops what the losing one had already taken, and an unsubscription lost so would leave the
  // disconnect deadline unstarted.
  // Returns false when the watchdog ends quietly.
  auto on_event = [&](const core::BroadcastResult<PeripheralEvent>& ev) {
    if (!ev) {
      if (ev.error().kind != BroadcastError::Kind::lagged) return false;
      // Missed subscription changes: take the state as it is now and go on.
      st.subscribed = subscribed_now(peripheral);
      if (!st.subscribed.empty()) {
        st.seen = true;
        st.deadline.reset();
      } else if (st.seen && !st.deadline) {
        st.deadline = std::chrono::steady_clock::now() + limit;
      }
      return true;
    }
    if (auto* sub = std::get_if<PeripheralEvent::Subscription>(&ev->event)) {
      if (sub->subscribed) {
        st.seen = true;
        st.subscribed.insert(sub->uuid);
        st.deadline.reset();
      } else {
        st.subscribed.erase(sub->uuid);
        if (st.seen && st.subscribed.empty()) st.deadline = std::chrono::steady_clock::now() + limit;
      }
    } else if (std::holds_alternative<PeripheralEvent::InfoRx>(ev->event)) {
      // A frame: the adapter is there.
      st.seen = true;
      st.deadline.reset();
    }
    return true;
  };
  for (;;) {
    if (st.deadline && std::chrono::steady_clock::now() >= *st.deadline) {
      const auto secs = limit.count();
      print_above_prompt(
          st.seen ? fmt::format("Ondrel disconnected and did not reconnect within {}s; exiting BLE session.", secs)
                  : fmt::format("No Ondrel connected and subscribed within {}s; exiting BLE session.", secs),
          at_prompt);
      end_process(4);
    }
    auto ev = co_await events.recv_until(st.deadline.value_or(std::chrono::steady_clock::time_point::max()));
    if (!ev) continue;  // the deadline passed: looked at above
    if (!*ev && ev->error().kind == BroadcastError::Kind::cancelled) co_return;
    if (!on_event(*ev)) co_return;
  }
}

}  // namespace

void spawn_connection_watchdog(TaskGroup& tasks, PeripheralHandle peripheral, std::chrono::seconds limit,
                               PromptFlag at_prompt) {
  auto events = peripheral.subscribe_events();
  WatchdogState st;
  st.subscribed = subscribed_now(peripheral);
  st.seen = !st.subscribed.empty();
  if (!st.seen) st.deadline = std::chrono::steady_clock::now() + limit;
  tasks.spawn(watchdog_loop(std::move(peripheral), std::move(events), limit, std::move(at_prompt), std::move(st)));
}

}  // namespace zv::cli::commands::ble::session
