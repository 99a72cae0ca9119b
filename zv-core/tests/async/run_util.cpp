#include "run_util.hpp"

#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>

namespace zv::core::testing {

void run_loop(asio::io_context& ctx, unsigned threads) {
  ctx.restart();  // a loop that ran out of work earlier needs this to run again
  std::vector<std::thread> extra;
  for (unsigned i = 1; i < threads; ++i) extra.emplace_back([&] { ctx.run(); });
  ctx.run();
  for (auto& t : extra) t.join();
}

void run_until_idle(asio::io_context& ctx, asio::awaitable<void> a, unsigned threads) {
  struct Outcome {
    bool done = false;
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  asio::co_spawn(asio::make_strand(ctx), std::move(a), [outcome](std::exception_ptr e) {
    outcome->error = e;
    outcome->done = true;
  });
  run_loop(ctx, threads);
  if (outcome->error) std::rethrow_exception(outcome->error);
  if (!outcome->done) throw std::runtime_error("coroutine did not finish");
}

}  // namespace zv::core::testing
