#include <zv/core/async_signal.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <zv/core/async.hpp>
#include <zv/core/async_stop.hpp>
#include <zv/core/async_sync.hpp>
#include <zv/core/standard_streams.hpp>

#include "process_signals.hpp"
#include "stop_command.hpp"

namespace zv::core {

namespace {

// While a command runs under stop_on_signals, the process's own handler is the only one the
// three signals have, and a listener of ours is a place on this list: which listener a signal
// goes to is decided once, when the signal is dispatched, not by whichever of several
// signal_sets Asio happens to complete first.
struct HubListener {
  std::vector<int> signals;
  Notify woken;  // keeps one signal that comes between two waits, as a signal_set does
  // A scope that the signal stops at once, on the thread that takes the signal: the scope's
  // waits end even while its strand is busy.
  std::shared_ptr<Stop> stops;
};

struct Hub {
  std::mutex m;
  int runners = 0;
  std::vector<HubListener*> listeners;
  // How many listeners ask for each signal, for the handler, which may not take the mutex.
  std::array<std::atomic<int>, 65> asking{};
};

void count_asking(Hub& h, const std::vector<int>& signals, int by) {
  for (int n : signals)
    if (n > 0 && n < static_cast<int>(h.asking.size())) h.asking[static_cast<std::size_t>(n)].fetch_add(by);
}

Hub& hub() {
  static auto* h = new Hub;  // never destroyed: a signal may be dispatched while statics die
  return *h;
}

// Hands signal `n` to every listener that asked for it; false when none did.
bool hand_over(int n) {
  auto& h = hub();
  std::lock_guard lk(h.m);
  bool taken = false;
  for (auto* l : h.listeners) {
    if (std::find(l->signals.begin(), l->signals.end(), n) == l->signals.end()) continue;
    // A scope this listener stopped already takes no second signal: that one is for whatever
    // runs around it (the user who presses Ctrl+C again does not want to wait).
    if (l->stops && l->stops->requested()) continue;
    if (l->stops) l->stops->request(n);
    l->woken.notify_one();
    taken = true;
  }
  return taken;
}

}  // namespace

struct SignalListener::Impl {
  explicit Impl(asio::any_io_executor ex) : set(std::move(ex)) {}
  ~Impl() {
    if (!on_hub) return;
    auto& h = hub();
    std::lock_guard lk(h.m);
    std::erase(h.listeners, &listener);
    count_asking(h, listener.signals, -1);
  }
  asio::signal_set set;
  HubListener listener;
  bool on_hub = false;
};

std::expected<SignalListener, std::error_code> SignalListener::open(asio::any_io_executor ex,
                                                                     std::vector<int> signals) {
  return open_stopping(std::move(ex), std::move(signals), nullptr);
}

std::expected<SignalListener, std::error_code> SignalListener::open_stopping(asio::any_io_executor ex,
                                                                              std::vector<int> signals,
                                                                              std::shared_ptr<Stop> stops) {
  auto impl = std::make_unique<Impl>(std::move(ex));
  {
    auto& h = hub();
    std::lock_guard lk(h.m);
    if (h.runners > 0) {
      impl->listener.signals = signals;
      impl->listener.stops = std::move(stops);
      h.listeners.push_back(&impl->listener);
      count_asking(h, signals, 1);
      impl->on_hub = true;
    }
  }
  if (!impl->on_hub) {
    std::error_code ec;
    for (int n : signals) {
      impl->set.add(n, ec);
      if (ec) return std::unexpected(ec);
    }
  }
  return SignalListener(std::move(impl));
}

SignalListener::SignalListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SignalListener::SignalListener(SignalListener&&) noexcept = default;
SignalListener& SignalListener::operator=(SignalListener&&) noexcept = default;
SignalListener::~SignalListener() = default;

asio::awaitable<std::expected<void, std::error_code>> SignalListener::wait() {
  if (impl_->on_hub) co_return co_await impl_->listener.woken.wait();
  auto [ec, signal] = co_await impl_->set.async_wait(use_nothrow);
  (void)signal;
  if (ec) co_return std::unexpected(ec);
  co_return std::expected<void, std::error_code>{};
}

namespace {

asio::awaitable<std::expected<void, std::error_code>> first_of(std::vector<int> numbers) {
  auto ex = co_await asio::this_coro::executor;
  auto listener = SignalListener::open(ex, std::move(numbers));
  if (!listener) co_return std::unexpected(listener.error());
  co_return co_await listener->wait();
}

}  // namespace

asio::awaitable<std::expected<void, std::error_code>> ctrl_c() { return first_of({SIGINT}); }

asio::awaitable<std::expected<void, std::error_code>> stop_request() { return first_of({SIGINT, SIGTERM, detail::hangup_signal()}); }

namespace detail {
namespace {

asio::awaitable<void> run_body(asio::awaitable<void> body) {
  // A caller's own cancellation (the loser of its race) still reaches the body's pending wait;
  // its clean-up after that must be able to await instead of throwing at every co_await.
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await std::move(body);
}

// The trigger's end stops the body's scope; a trigger that failed has done its job too. One that
// was cancelled because the body ended (BodyEndsTrigger) stops nothing. Its value only tells
// its completion apart from the body's.
asio::awaitable<bool> fire_when(asio::awaitable<void> trigger, std::shared_ptr<Stop> stop, int signal) {
  co_await asio::this_coro::throw_if_cancelled(false);
  try {
    co_await std::move(trigger);
  } catch (...) {
  }
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() == asio::cancellation_type::none) stop->request(signal);
  co_return true;
}

// The body's end cancels the trigger; the trigger's end cancels nothing: the body ends by
// itself once its scope is stopped, running what it does after the stop to its end.
struct BodyEndsTrigger {
  asio::cancellation_type_t operator()(std::exception_ptr) const { return asio::cancellation_type::terminal; }
  asio::cancellation_type_t operator()(std::exception_ptr, bool) const { return asio::cancellation_type::none; }
};

}  // namespace

asio::awaitable<void> next_signal_of(SignalListener listener) { (void)co_await listener.wait(); }

asio::awaitable<void> run_stopped_when(std::shared_ptr<Stop> stop, asio::awaitable<void> trigger, int signal,
                                       asio::awaitable<void> body) {
  auto ex = co_await asio::this_coro::executor;
  auto [order, body_error, trigger_error, fired] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(in_scope(ex, stop), run_body(std::move(body)), asio::experimental::deferred),
          asio::co_spawn(ex, fire_when(std::move(trigger), stop, signal), asio::experimental::deferred))
          .async_wait(BodyEndsTrigger{}, use_nothrow);
  (void)order;
  (void)trigger_error;
  (void)fired;
  stop->end_muting();
  if (body_error) std::rethrow_exception(body_error);
}

asio::awaitable<void> run_cancelled_on_ctrl_c(asio::awaitable<void> body) {
  auto ex = co_await asio::this_coro::executor;
  auto stop = co_await inner_stop();
  std::vector<int> ctrl_c_only{SIGINT};
  auto listener = SignalListener::open_stopping(ex, std::move(ctrl_c_only), stop);
  if (!listener) {
    co_await std::move(body);
    co_return;
  }
  co_await run_stopped_when(std::move(stop), next_signal_of(std::move(*listener)), SIGINT, std::move(body));
}

}  // namespace detail

LineScope::LineScope() = default;
LineScope::LineScope(LineScope&&) noexcept = default;
LineScope& LineScope::operator=(LineScope&&) noexcept = default;
LineScope::~LineScope() = default;

asio::awaitable<LineScope> LineScope::open() {
  auto ex = co_await asio::this_coro::executor;
  LineScope scope;
  scope.stop_ = co_await inner_stop();
  scope.stop_->mute_output_when_stopped();
  std::vector<int> ctrl_c_only{SIGINT};
  auto listener = SignalListener::open_stopping(ex, std::move(ctrl_c_only), scope.stop_);
  if (listener) scope.listener_.emplace(std::move(*listener));
  co_return scope;
}

asio::awaitable<bool> LineScope::run_body(asio::awaitable<void> body) {
  if (listener_) {
    auto listener = std::move(*listener_);
    listener_.reset();
    co_await detail::run_stopped_when(stop_, detail::next_signal_of(std::move(listener)), SIGINT, std::move(body));
  } else {
    co_await zv::core::run_in_scope(stop_, std::move(body));
  }
  co_return stop_->requested();
}

namespace {

// ---------------------------------------------------------------------------------------------
// The watchdog: the thread that takes the three signals while a command runs. The handler only
// queues the signal's number and wakes the thread, as much as a handler may do; the thread then
// hands it to a listener of ours or stops the command, and ends the process when the command
// has not ended within its clean-up bound. It needs nothing of the event loop, so a command
// whose strand is blocked (a lock it waits for, a call that does not return) cannot swallow a
// signal.

const std::array<int, 3> stop_signals{SIGINT, SIGTERM, detail::hangup_signal()};
constexpr unsigned queued_signals = 64;

struct Watched {
  std::shared_ptr<Stop> stop;
  std::chrono::milliseconds clean_up{};
  void (*leave)(int) = nullptr;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool left = false;
};

struct Intake {
  detail::SignalWake wake;
  std::atomic<unsigned> head{0};
  std::array<std::atomic<int>, queued_signals> queue{};
  unsigned tail = 0;  // the watchdog's alone
  std::mutex m;
  std::optional<Watched> watched;  // guarded by m
  detail::TakenSignals taken;  // guarded by m
};

std::atomic<Intake*> the_intake{nullptr};

extern "C" void take_stop_signal(int n) {
  // A signal no listener of ours asks for stops the whole command: the checks before a request
  // to a device see it now, not only once the watchdog has woken and set the stop.
  if (n > 0 && n < static_cast<int>(hub().asking.size()) &&
      hub().asking[static_cast<std::size_t>(n)].load(std::memory_order_acquire) == 0) {
    // What the command prints from now on is a stopped command's, as once the stop is set.
    // Only while a command is watched (0): outside one the signal does nothing, this included.
    int none = 0;
    if (detail::early_stop_signal.compare_exchange_strong(none, n, std::memory_order_acq_rel)) mute_output();
  }
  if (auto* in = the_intake.load(std::memory_order_acquire)) {
    // One that came while no command was watched is queued as such (negative): the watchdog may
    // take it only once the next command is, and it is not that command's.
    const bool outside = detail::early_stop_signal.load(std::memory_order_acquire) == detail::no_command;
    const unsigned at = in->head.fetch_add(1, std::memory_order_acq_rel);
    in->queue[at % queued_signals].store(outside ? -n : n, std::memory_order_release);
    in->wake.post();
  }
}

// Waits for the next signal until `deadline` (forever without one): its number (negative for one
// that came outside a command), or 0.
int next_signal_until(Intake& in, const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  for (;;) {
    if (!in.wake.wait_until(deadline)) return 0;  // the deadline passed
    // The handler counts before it stores: its number is there a moment later.
    auto& slot = in.queue[in.tail++ % queued_signals];
    for (;;) {
      if (const int n = slot.exchange(0, std::memory_order_acq_rel); n != 0) return n;
      std::this_thread::yield();
    }
  }
}

// What the watchdog does with one signal, or (0) with a deadline that passed.
void dispatch(Intake& in, int n) {
  if (n < 0) return;  // it came outside a command: it does nothing
  if (n != 0 && hand_over(n)) return;
  void (*leave)(int) = nullptr;
  int status = 0;
  {
    std::lock_guard lk(in.m);
    // Outside a command, or once it has ended (the process releases what it holds on its way
    // out), a signal does nothing: it never takes its default action again.
    if (!in.watched || in.watched->left) return;
    auto& w = *in.watched;
    if (n == 0) {
      if (!w.deadline || std::chrono::steady_clock::now() < *w.deadline) return;
      status = 128 + w.stop->signal();
    } else if (!w.stop->requested()) {
      w.deadline = saturating_deadline(w.clean_up);
      w.stop->request(n);
      return;
    } else {
      // A second signal while the command cleans up: the user does not want to wait for it.
      status = 128 + n;
    }
    w.left = true;
    leave = w.leave;
  }
  leave(status);
}

void watch(Intake& in) {
  for (;;) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    {
      std::lock_guard lk(in.m);
      if (in.watched && !in.watched->left) deadline = in.watched->deadline;
    }
    dispatch(in, next_signal_until(in, deadline));
  }
}

// The intake, its thread started on first use (never destroyed: the process ends with _Exit).
Intake& intake() {
  static Intake* in = [] {
    auto* made = new Intake;
    (void)hub();  // built before the handler can ask it, which may not build it
    the_intake.store(made, std::memory_order_release);
    std::thread([made] { watch(*made); }).detach();
    return made;
  }();
  return *in;
}

// Makes the process's handler the one of the three signals. False when one refused it.
bool take_signals(Intake& in) {
  std::lock_guard lk(in.m);
  return in.taken.take(stop_signals, take_stop_signal);
}

// After the command: a handler that was there before (a test's own listener) gets its signals
// back; where the default action was, the process's handler stays until the process ends, so
// that no signal kills it while it releases what it holds.
void give_back_signals(Intake& in) {
  std::lock_guard lk(in.m);
  in.taken.give_back();
}

// Counts a running stop_on_signals for the listeners opened meanwhile.
struct OnHub {
  OnHub() {
    std::lock_guard lk(hub().m);
    ++hub().runners;
  }
  ~OnHub() {
    std::lock_guard lk(hub().m);
    --hub().runners;
  }
  OnHub(const OnHub&) = delete;
  OnHub& operator=(const OnHub&) = delete;
};

// The command is no longer watched: its stop is no longer the process's, and the handler notes
// nothing more (a signal between two commands mutes neither). The signal the handler noted for
// the command, 0 for none.
int end_watch(Intake& in) {
  {
    std::lock_guard lk(in.m);
    in.watched.reset();
  }
  detail::set_command_stop(nullptr);
  const int early = detail::early_stop_signal.exchange(detail::no_command, std::memory_order_acq_rel);
  return early > 0 ? early : 0;
}

asio::awaitable<int> run_command(asio::awaitable<int> body) {
  // As in cancel_on_ctrl_c: the command's clean-up after a cancellation may still await.
  co_await asio::this_coro::throw_if_cancelled(false);
  co_return co_await std::move(body);
}

}  // namespace

namespace detail {
void (*signals_taken_hook)() = nullptr;
}  // namespace detail

asio::awaitable<int> stop_on_signals(asio::awaitable<int> body, std::chrono::milliseconds clean_up,
                                     void (*leave)(int status)) {
  auto& in = intake();
  OnHub on_hub;
  auto stop = std::make_shared<Stop>();
  stop->mute_output_when_stopped();
  // The command is watched before its signals are taken: one that comes the moment the handler
  // is ours stops it, as every later one does, instead of finding nothing to stop.
  {
    std::lock_guard lk(in.m);
    in.watched = Watched{stop, clean_up, leave ? leave : exit_at_once, std::nullopt, false};
  }
  detail::set_command_stop(stop);
  detail::early_stop_signal.store(0, std::memory_order_release);
  if (!take_signals(in)) {
    if (end_watch(in) != 0) unmute_output();
    give_back_signals(in);
    co_return co_await std::move(body);
  }
  if (detail::signals_taken_hook) detail::signals_taken_hook();
  auto ex = co_await asio::this_coro::executor;
  auto [error, status] = co_await asio::co_spawn(in_scope(ex, stop), run_command(std::move(body)), use_nothrow);
  const int early = end_watch(in);
  stop->end_muting();
  if (early != 0) unmute_output();
  give_back_signals(in);
  if (error) std::rethrow_exception(error);
  // A command stopped by a signal ends as the signal would have ended it, whatever it returned:
  // what it did after the signal is not what the user asked for. (One that ended on the
  // handler's early note, before the watchdog set the stop, ends so too.)
  if (const int n = stop->signal() != 0 ? stop->signal() : early; n != 0) co_return 128 + n;
  co_return status;
}

}  // namespace zv::core
