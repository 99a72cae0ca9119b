#include <zv/testkit/run_awaitable.hpp>

#include <exception>
#include <memory>
#include <stdexcept>

#include <asio/co_spawn.hpp>

namespace zv::testkit {

namespace {

struct Outcome {
  bool done = false;
  std::exception_ptr error;
};

// The outcome is shared with the completion handler: a coroutine left unfinished may still
// complete on a later run of the loop, after this call has returned.
std::shared_ptr<Outcome> spawn(asio::io_context& io, asio::awaitable<void> op) {
  auto outcome = std::make_shared<Outcome>();
  asio::co_spawn(io, std::move(op), [outcome](std::exception_ptr e) {
    outcome->done = true;
    outcome->error = e;
  });
  return outcome;
}

}  // namespace

void run_awaitable(asio::io_context& io, asio::awaitable<void> op) {
  auto outcome = spawn(io, std::move(op));
  io.run();
  io.restart();
  if (outcome->error) std::rethrow_exception(outcome->error);
  if (!outcome->done) throw std::runtime_error("the coroutine did not finish: the loop ran out of work");
}

bool run_awaitable_for(asio::io_context& io, asio::awaitable<void> op, std::chrono::nanoseconds limit) {
  auto outcome = spawn(io, std::move(op));
  io.run_for(limit);
  io.restart();
  if (outcome->error) std::rethrow_exception(outcome->error);
  return outcome->done;
}

}  // namespace zv::testkit
