#pragma once
// Ctrl+C (SIGINT) for coroutines: as a wait of its own, and as the trigger that cancels a
// command's coroutine. A cancelled coroutine's pending wait completes with operation_aborted
// (our primitives report their `cancelled` error); the coroutine maps it to its own cancelled
// error, releases what it holds and returns.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace zv::core {

// Listens for some of SIGINT, SIGTERM and SIGHUP for as long as it lives; one signal that comes
// between two waits is kept for the next. While it lives, those signals no longer end the
// process, nor (under stop_on_signals) the command.
class SignalListener {
 public:
  // Error: the listener could not be installed (a signal_set refused a number).
  static std::expected<SignalListener, std::error_code> open(asio::any_io_executor ex, std::vector<int> signals);
  SignalListener(SignalListener&&) noexcept;
  SignalListener& operator=(SignalListener&&) noexcept;
  ~SignalListener();

  // Completes on one of the signals. Error: operation_aborted when the wait is cancelled.
  asio::awaitable<std::expected<void, std::error_code>> wait();

 private:
  struct Impl;
  explicit SignalListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Runs a command for the whole of its run listening for SIGINT, SIGTERM and SIGHUP, which then
// no longer end the process by themselves. A signal that one of our listeners (ctrl_c,
// stop_request, cancel_on_ctrl_c, a SignalListener) waits for goes to that listener alone: the
// command handles it as it documents. Any other emits a terminal cancellation into `body`, which
// releases what it holds and returns; stop_on_signals then returns 128 plus the signal's number
// (130, 143, 129, as a shell reports a process the signal ended) without waiting for `body`
// longer than `clean_up`, nor past a second such signal. Otherwise it returns `body`'s value or
// rethrows its exception. The caller runs on a strand and ends the process next (a body given up
// on may still run). When the signals cannot be listened for, `body` simply runs.
asio::awaitable<int> stop_on_signals(asio::awaitable<int> body, std::chrono::milliseconds clean_up);

// Completes on the next SIGINT delivered after the call. Errors: the listener could not be
// installed (the signal_set refused SIGINT), or operation_aborted when the wait is cancelled.
// While it waits, SIGINT no longer ends the process.
asio::awaitable<std::expected<void, std::error_code>> ctrl_c();

// As ctrl_c, for a server: completes on the next SIGINT, SIGTERM (a service manager stopping it)
// or SIGHUP (its terminal gone), none of which then ends the process by itself.
asio::awaitable<std::expected<void, std::error_code>> stop_request();

namespace detail {
asio::awaitable<void> run_cancelled_on_ctrl_c(asio::awaitable<void> body);
asio::awaitable<void> run_cancelled_when(asio::awaitable<void> trigger, asio::awaitable<void> body);

template <class T>
asio::awaitable<void> keep_result(asio::awaitable<T> body, std::optional<T>& out) {
  out.emplace(co_await std::move(body));
}
}  // namespace detail

// Runs `body` and, when SIGINT arrives first, emits a terminal cancellation into it; then waits
// for `body` to finish its clean-up and returns its value (or rethrows its exception). Inside
// `body` a co_await after the cancellation does not throw, so clean-up can await; but only the
// wait pending at that moment is cancelled, so `body` must head for its end once a wait reports
// `cancelled` (a loop that waits again would wait unbounded). When the
// listener cannot be installed, `body` simply runs without it. The caller must run on a strand
// (or a single-threaded loop), as every command does.
template <class T>
asio::awaitable<T> cancel_on_ctrl_c(asio::awaitable<T> body) {
  std::optional<T> out;
  co_await detail::run_cancelled_on_ctrl_c(detail::keep_result(std::move(body), out));
  co_return std::move(*out);
}

inline asio::awaitable<void> cancel_on_ctrl_c(asio::awaitable<void> body) {
  return detail::run_cancelled_on_ctrl_c(std::move(body));
}

// The same hook for any trigger (a shutdown notification, say): runs `body` and `trigger`
// together; when `trigger` completes first (by value or exception), `body` gets a terminal
// cancellation; when `body` completes first, `trigger` is cancelled, so it must be a wait that
// honours cancellation (our primitives and Asio operations do). Returns `body`'s value once
// both have finished, or rethrows its exception.
template <class T>
asio::awaitable<T> cancel_when(asio::awaitable<void> trigger, asio::awaitable<T> body) {
  std::optional<T> out;
  co_await detail::run_cancelled_when(std::move(trigger),
                                      detail::keep_result(std::move(body), out));
  co_return std::move(*out);
}

inline asio::awaitable<void> cancel_when(asio::awaitable<void> trigger,
                                         asio::awaitable<void> body) {
  return detail::run_cancelled_when(std::move(trigger), std::move(body));
}

}  // namespace zv::core
