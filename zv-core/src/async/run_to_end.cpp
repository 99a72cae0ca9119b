#include <zv/core/async.hpp>

#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

namespace zv::core {

namespace {

struct Outcome {
  bool done = false;
  std::exception_ptr error;
};

// The outcome is shared with the completion handler: an unfinished coroutine may still
// complete on a later run of the loop, after the caller has returned.
std::shared_ptr<Outcome> spawn(asio::io_context& io, asio::awaitable<void> op) {
  auto outcome = std::make_shared<Outcome>();
  asio::co_spawn(asio::make_strand(io), std::move(op), [outcome](std::exception_ptr e) {
    outcome->done = true;
    outcome->error = e;
  });
  return outcome;
}

}  // namespace

void run_to_end(asio::io_context& io, asio::awaitable<void> op, unsigned threads) {
  auto outcome = spawn(io, std::move(op));
  io.restart();  // a loop that ran out of work earlier needs this to run again
  std::vector<std::thread> extra;
  for (unsigned i = 1; i < threads; ++i) extra.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& t : extra) t.join();
  io.restart();
  if (outcome->error) std::rethrow_exception(outcome->error);
  if (!outcome->done) throw std::runtime_error("the coroutine did not finish: the loop ran out of work");
}

bool run_to_end_for(asio::io_context& io, asio::awaitable<void> op, std::chrono::nanoseconds limit) {
  auto outcome = spawn(io, std::move(op));
  io.restart();
  io.run_for(limit);
  io.restart();
  if (outcome->error) std::rethrow_exception(outcome->error);
  return outcome->done;
}

}  // namespace zv::core
