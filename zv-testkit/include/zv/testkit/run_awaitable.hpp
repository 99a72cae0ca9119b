#pragma once
// Runs one coroutine on a test's io_context to its end and returns its value; an exception
// of the coroutine is rethrown, and a coroutine that the loop left unfinished (it ran out of
// work, or the time limit passed) is reported. The io_context is ready for the next call.
//
// The spawning itself is compiled once, in the test kit: spawned per value type or per
// lambda, Asio's spawn machinery made up much of every coroutine test's object code.

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

namespace zv::testkit {

// Runs the loop until it has no work left. Throws std::runtime_error when `op` had not
// finished by then.
void run_awaitable(asio::io_context& io, asio::awaitable<void> op);

// Runs the loop until it has no work left or `limit` has passed. False when `op` had not
// finished by then; it is left in the loop.
bool run_awaitable_for(asio::io_context& io, asio::awaitable<void> op, std::chrono::nanoseconds limit);

namespace detail {
// The slot is shared: a coroutine left unfinished may still complete on a later run.
template <class T>
asio::awaitable<void> store_in(asio::awaitable<T> op, std::shared_ptr<std::optional<T>> out) {
  out->emplace(co_await std::move(op));
}
}  // namespace detail

template <class T>
T run_awaitable(asio::io_context& io, asio::awaitable<T> op) {
  auto out = std::make_shared<std::optional<T>>();
  run_awaitable(io, detail::store_in(std::move(op), out));
  return std::move(**out);
}

// Nothing when `op` had not finished after `limit`.
template <class T>
std::optional<T> run_awaitable_for(asio::io_context& io, asio::awaitable<T> op, std::chrono::nanoseconds limit) {
  auto out = std::make_shared<std::optional<T>>();
  if (!run_awaitable_for(io, detail::store_in(std::move(op), out), limit)) return std::nullopt;
  return std::move(*out);
}

}  // namespace zv::testkit
