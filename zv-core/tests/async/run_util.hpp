#pragma once
// Runs coroutines to completion for the async tests: the loop runs until idle, with one or more
// threads, and the coroutine's exception (if any) is rethrown in the test.

#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

namespace zv::core::testing {

inline void run_loop(asio::io_context& ctx, unsigned threads = 1) {
  ctx.restart();  // a loop that ran out of work earlier needs this to run again
  std::vector<std::thread> extra;
  for (unsigned i = 1; i < threads; ++i) extra.emplace_back([&] { ctx.run(); });
  ctx.run();
  for (auto& t : extra) t.join();
}

// Spawns `a` on its own strand of `ctx`, runs the loop until idle and returns the value.
template <class T>
T run_until_idle(asio::io_context& ctx, asio::awaitable<T> a, unsigned threads = 1) {
  std::optional<T> out;
  std::exception_ptr error;
  asio::co_spawn(asio::make_strand(ctx), std::move(a), [&](std::exception_ptr e, T v) {
    if (e) {
      error = e;
    } else {
      out.emplace(std::move(v));
    }
  });
  run_loop(ctx, threads);
  if (error) std::rethrow_exception(error);
  return std::move(out.value());
}

inline void run_until_idle(asio::io_context& ctx, asio::awaitable<void> a, unsigned threads = 1) {
  std::exception_ptr error;
  bool done = false;
  asio::co_spawn(asio::make_strand(ctx), std::move(a), [&](std::exception_ptr e) {
    error = e;
    done = true;
  });
  run_loop(ctx, threads);
  if (error) std::rethrow_exception(error);
  if (!done) throw std::runtime_error("coroutine did not finish");
}

}  // namespace zv::core::testing
