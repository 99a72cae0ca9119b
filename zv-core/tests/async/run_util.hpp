#pragma once
// Runs coroutines to completion for the async tests: the loop runs until idle, with one or more
// threads, and the coroutine's exception (if any) is rethrown in the test.

#include <memory>
#include <optional>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

namespace zv::core::testing {

void run_loop(asio::io_context& ctx, unsigned threads = 1);

// Spawns `a` on its own strand of `ctx` and runs the loop until idle. Throws when `a` had not
// finished by then. Compiled once: spawned per value type, Asio's spawn machinery made up
// much of each test file's code.
void run_until_idle(asio::io_context& ctx, asio::awaitable<void> a, unsigned threads = 1);

namespace detail {
template <class T>
asio::awaitable<void> store_in(asio::awaitable<T> a, std::shared_ptr<std::optional<T>> out) {
  out->emplace(co_await std::move(a));
}
}  // namespace detail

// As above, returning the value.
template <class T>
T run_until_idle(asio::io_context& ctx, asio::awaitable<T> a, unsigned threads = 1) {
  auto out = std::make_shared<std::optional<T>>();
  run_until_idle(ctx, detail::store_in(std::move(a), out), threads);
  return std::move(**out);
}

}  // namespace zv::core::testing
