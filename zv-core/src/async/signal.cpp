#include <zv/core/async_signal.hpp>

#include <algorithm>
#include <csignal>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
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
#include <zv/core/async_sync.hpp>

namespace zv::core {

namespace {

// While a command runs under stop_on_signals, its one signal_set is the only listener Asio
// has for the three signals, and a listener of ours is a place on this list: which listener
// a signal goes to is decided once, when the signal is dispatched, not by whichever of
// several signal_sets Asio happens to complete first.
struct HubListener {
  std::vector<int> signals;
  Notify woken;  // keeps one signal that comes between two waits, as a signal_set does
};

struct Hub {
  std::mutex m;
  int runners = 0;
  std::vector<HubListener*> listeners;
};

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
  }
  asio::signal_set set;
  HubListener listener;
  bool on_hub = false;
};

std::expected<SignalListener, std::error_code> SignalListener::open(asio::any_io_executor ex,
                                                                     std::vector<int> signals) {
  auto impl = std::make_unique<Impl>(std::move(ex));
  {
    auto& h = hub();
    std::lock_guard lk(h.m);
    if (h.runners > 0) {
      impl->listener.signals = signals;
      h.listeners.push_back(&impl->listener);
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

asio::awaitable<std::expected<void, std::error_code>> stop_request() { return first_of({SIGINT, SIGTERM, SIGHUP}); }

namespace detail {
namespace {

asio::awaitable<void> run_body(asio::awaitable<void> body) {
  // The body is cancelled to make its pending wait return; the clean-up it then does must be
  // able to await (unsubscribe, disconnect) instead of throwing at every co_await.
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await std::move(body);
}

asio::awaitable<void> next_signal(SignalListener listener) { (void)co_await listener.wait(); }

}  // namespace

asio::awaitable<void> run_cancelled_on_ctrl_c(asio::awaitable<void> body) {
  auto ex = co_await asio::this_coro::executor;
  std::vector<int> ctrl_c_only{SIGINT};
  auto listener = SignalListener::open(ex, std::move(ctrl_c_only));
  if (!listener) {
    co_await std::move(body);
    co_return;
  }
  co_await run_cancelled_when(next_signal(std::move(*listener)), std::move(body));
}

asio::awaitable<void> run_cancelled_when(asio::awaitable<void> trigger, asio::awaitable<void> body) {
  auto ex = co_await asio::this_coro::executor;
  auto [order, body_error, trigger_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(ex, run_body(std::move(body)), asio::experimental::deferred),
          asio::co_spawn(ex, std::move(trigger), asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)order;
  (void)trigger_error;  // a trigger that failed or was cancelled has done its job either way
  if (body_error) std::rethrow_exception(body_error);
}

}  // namespace detail

namespace {

struct Runner {
  asio::cancellation_signal cancel;
  std::optional<int> status;
  std::exception_ptr error;
  Notify done;
};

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

asio::awaitable<int> run_command(asio::awaitable<int> body) {
  // As in cancel_on_ctrl_c: the command's clean-up after the cancellation may still await.
  co_await asio::this_coro::throw_if_cancelled(false);
  co_return co_await std::move(body);
}

// The command's status, or its exception; 128 + the signal that stopped it, as a shell
// reports a process that the signal ended.
int outcome(const Runner& r, std::optional<int> stopped_by) {
  if (r.error) std::rethrow_exception(r.error);
  return stopped_by ? 128 + *stopped_by : *r.status;
}

// The next of the three signals that no listener of ours takes.
asio::awaitable<std::expected<int, std::error_code>> next_unclaimed(asio::signal_set& set) {
  for (;;) {
    auto [ec, n] = co_await set.async_wait(use_nothrow);
    if (ec) co_return std::unexpected(ec);
    if (!hand_over(n)) co_return n;
  }
}

}  // namespace

asio::awaitable<int> stop_on_signals(asio::awaitable<int> body, std::chrono::milliseconds clean_up) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  asio::signal_set set{ex};
  std::error_code ec;
  for (int n : {SIGINT, SIGTERM, SIGHUP}) {
    set.add(n, ec);
    if (ec) co_return co_await std::move(body);
  }
  OnHub on_hub;
  auto runner = std::make_shared<Runner>();
  asio::co_spawn(ex, run_command(std::move(body)),
                 asio::bind_cancellation_slot(runner->cancel.slot(), [runner](std::exception_ptr e, int status) {
                   runner->error = e;
                   runner->status = status;
                   runner->done.notify_one();
                 }));
  std::optional<int> stopped_by;
  asio::steady_timer given_up{ex, std::chrono::steady_clock::time_point::max()};
  for (;;) {
    auto first = co_await (runner->done.wait() || next_unclaimed(set) || given_up.async_wait(use_nothrow));
    if (first.index() == 0) co_return outcome(*runner, stopped_by);
    if (first.index() == 2) co_return 128 + *stopped_by;
    auto n = std::get<1>(first);
    if (!n) {
      // The listener failed: the command runs on without it.
      (void)co_await runner->done.wait();
      co_return outcome(*runner, stopped_by);
    }
    // A second signal while the command cleans up: the user does not want to wait for it.
    if (stopped_by) co_return 128 + *n;
    stopped_by = *n;
    runner->cancel.emit(asio::cancellation_type::terminal);
    given_up.expires_at(saturating_deadline(clean_up));
  }
}

}  // namespace zv::core
