#pragma once
// Ctrl+C (SIGINT) for coroutines: as a wait of its own, and as the trigger that cancels a
// command's coroutine. A cancelled coroutine's pending wait completes with operation_aborted
// (our primitives report their `cancelled` error); the coroutine maps it to its own cancelled
// error, releases what it holds and returns.

#include <expected>
#include <optional>
#include <system_error>
#include <utility>

#include <asio/awaitable.hpp>

namespace zv::core {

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
