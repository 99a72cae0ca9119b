#include <zv/core/async_signal.hpp>

#include <csignal>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/signal_set.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <zv/core/async.hpp>

namespace zv::core {

namespace {

asio::awaitable<std::expected<void, std::error_code>> first_of(std::vector<int> numbers) {
  asio::signal_set signals{co_await asio::this_coro::executor};
  std::error_code ec;
  for (int n : numbers) {
    signals.add(n, ec);
    if (ec) co_return std::unexpected(ec);
  }
  auto [wait_ec, signal] = co_await signals.async_wait(use_nothrow);
  (void)signal;
  if (wait_ec) co_return std::unexpected(wait_ec);
  co_return std::expected<void, std::error_code>{};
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

}  // namespace

asio::awaitable<void> run_cancelled_on_ctrl_c(asio::awaitable<void> body) {
  auto ex = co_await asio::this_coro::executor;
  asio::signal_set signals{ex};
  std::error_code ec;
  signals.add(SIGINT, ec);
  if (ec) {
    co_await std::move(body);
    co_return;
  }
  auto [order, body_error, signal_ec, signal] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(ex, run_body(std::move(body)), asio::experimental::deferred),
          signals.async_wait(asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)order;
  (void)signal_ec;
  (void)signal;
  if (body_error) std::rethrow_exception(body_error);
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
}  // namespace zv::core
