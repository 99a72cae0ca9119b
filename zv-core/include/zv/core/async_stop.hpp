#pragma once
// A command's stop: a state that the command is in from the moment a signal (or a trigger, such
// as a shutdown request) asked it to stop, and that every wait and loop of the command obeys.
// It is not one cancellation delivered to the wait pending at that moment: a wait that begins
// after the stop ends at once, and one pending when it comes ends then, whichever coroutine of
// the command waits (a child of `||`, a task spawned on the command's executor, a blocking job's
// waiter).
//
// A stop belongs to a scope. The scope is carried by the executor the command's coroutines run
// on: stop_on_signals runs a command on its executor wrapped with the command's stop, and what
// the command spawns on `co_await asio::this_coro::executor` (every `||` child, every task)
// inherits it. A narrower scope inside (a session line that Ctrl+C stops without stopping the
// session) runs on the same strand wrapped with a stop of its own, which its parent's stop also
// sets. The zv::core primitives find the stop of the calling coroutine through its executor:
// race_deadline and what builds on it (with_timeout, timeout_or_none, finished_within),
// sleep_until and sleep_for, the waits of Notify, NotifyAll, AsyncMutex, AsyncRwLock, Broadcast
// and channel receivers, and run_blocking. Each completes as `cancelled` (its own error value)
// when the stop is set, never by an exception.
//
// Synchronous code on a command's path (a lock wait, a credential store's bounded wait) races
// the stop of the process's command through run_blocking_sync (async.hpp), which waits on
// command_stop_token().

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace zv::core {

// The stop of one scope. Set once and never cleared; thread-safe. A scope made inside another
// (with its parent) is stopped with it, and keeps the parent's signal.
class Stop {
 public:
  Stop();
  explicit Stop(const std::shared_ptr<Stop>& parent);
  Stop(const Stop&) = delete;
  Stop& operator=(const Stop&) = delete;
  ~Stop();

  // Stops the scope: every wait of the scope pending now ends, and every later one ends at once.
  // `signal` is the number of the signal that asked for it, 0 for none; the first request's
  // number stays.
  void request(int signal = 0) noexcept;
  bool requested() const noexcept { return source_.stop_requested(); }
  // The signal that stopped the scope (or its parent), 0 when none did or it runs on.
  int signal() const noexcept { return signal_.load(std::memory_order_acquire); }
  std::stop_token token() const noexcept { return source_.get_token(); }

  // From its stop until end_muting(), nothing more the command prints reaches the user
  // (zv::core::output_muted in standard_streams.hpp): what a stopped command says about the work it was stopped in is no longer
  // true, and a shell expects no word from a program the user ended.
  void mute_output_when_stopped() noexcept;
  // The scope has ended: a mute it set is lifted.
  void end_muting() noexcept;

 private:
  struct FromParent {
    Stop* self;
    const Stop* parent;
    void operator()() const noexcept { self->request(parent->signal()); }
  };
  enum Mute : int { no_mute, mute_on_stop, muting, ended };
  std::stop_source source_;
  std::atomic<int> signal_{0};
  std::atomic<int> mute_{no_mute};
  std::optional<std::stop_callback<FromParent>> from_parent_;
};

// `ex` carrying `stop`: coroutines run on it, and what they spawn on their own executor, are in
// that scope. An executor that carries a scope already gets the new one in its place.
asio::any_io_executor in_scope(const asio::any_io_executor& ex, std::shared_ptr<Stop> stop);
// `ex` without any scope: a task spawned on it is reached by no stop (a report already handed
// to the Bluetooth stack, which goes out whatever comes next, within its own bound).
asio::any_io_executor out_of_scope(const asio::any_io_executor& ex);
// The stop of the scope that `ex` runs in (also through a strand made on it), or null.
Stop* stop_of(const asio::any_io_executor& ex) noexcept;
// Whether the scope that `ex` runs in is stopped: the check of a hot loop before its next step
// (the next frame it would send), without a coroutine of its own.
bool stopped(const asio::any_io_executor& ex) noexcept;
// The same, or a signal that will stop the whole command has come and the stop has yet to be
// set (the process's handler notes it at once; the thread that sets the stop runs a moment
// later, on a busy machine milliseconds later). For the checks before a request to a device
// that nothing may reach after the user stopped the command: an update's next chunk, its mark,
// its reset, its erase.
bool stopping(const asio::any_io_executor& ex) noexcept;

// The stop of the process's command (the one stop_on_signals runs), for synchronous waits on
// its path: `std::condition_variable_any::wait_until(lock, token, deadline, ready)` ends when
// it comes. A token that never stops outside a command.
std::stop_token command_stop_token();
// The signal that stopped the process's command, 0 while it runs on (or outside a command).
int command_stop_signal() noexcept;

namespace detail {

asio::awaitable<void> run_in_scope(std::shared_ptr<Stop> stop, asio::awaitable<void> body);

template <class T>
asio::awaitable<void> keep_scoped_result(asio::awaitable<T> body, std::shared_ptr<std::optional<T>> out) {
  out->emplace(co_await std::move(body));
}

// Runs `on_stop` (which must not throw nor block) once when the scope of `ex` is stopped while
// this lives, at once when it is already stopped; nothing outside a scope. `on_stop` runs on the
// thread that stops the scope: to touch an Asio object it posts to `ex`.
template <class F>
class OnStop {
 public:
  OnStop(const asio::any_io_executor& ex, F on_stop) {
    if (auto* stop = stop_of(ex)) hook_.emplace(stop->token(), std::move(on_stop));
  }

 private:
  std::optional<std::stop_callback<F>> hook_;
};

}  // namespace detail

// Runs `body` in the scope of `stop` (on the caller's strand) and returns its value once it has
// ended, or rethrows its exception. For the callers of a scope of their own (a session line);
// `stop` is usually made with the caller's own stop as its parent.
template <class T>
asio::awaitable<T> run_in_scope(std::shared_ptr<Stop> stop, asio::awaitable<T> body) {
  auto out = std::make_shared<std::optional<T>>();
  co_await detail::run_in_scope(std::move(stop), detail::keep_scoped_result(std::move(body), out));
  co_return std::move(**out);
}

inline asio::awaitable<void> run_in_scope(std::shared_ptr<Stop> stop, asio::awaitable<void> body) {
  return detail::run_in_scope(std::move(stop), std::move(body));
}

// A scope inside the caller's: stopped by the caller's stop as well as by its own.
asio::awaitable<std::shared_ptr<Stop>> inner_stop();

}  // namespace zv::core
