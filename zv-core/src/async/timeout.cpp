#include <zv/core/async.hpp>

#include <system_error>

#include <asio/cancellation_state.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/post.hpp>
#include <asio/recycling_allocator.hpp>
#include <asio/this_coro.hpp>

#include <zv/core/async_stop.hpp>

namespace zv::core {

std::chrono::steady_clock::time_point saturating_deadline(std::chrono::steady_clock::time_point now,
                                                          long double limit_ns) {
  using clock = std::chrono::steady_clock;
  if (!(limit_ns > 0)) return now;  // also NaN
  const auto room = clock::time_point::max() - now;  // never negative: now <= max
  const auto room_ns = std::chrono::duration<long double, std::nano>(room).count();
  if (limit_ns >= room_ns) return clock::time_point::max();
  return now + std::chrono::duration_cast<clock::duration>(
                   std::chrono::duration<long double, std::nano>(limit_ns));
}

namespace {

// Ends a timer's wait early when its scope is stopped: the stop comes on another thread, so the
// cancel goes through the timer's executor (the coroutine's strand).
struct CancelTimer {
  asio::any_io_executor ex;
  std::shared_ptr<asio::steady_timer> timer;
  void operator()() const noexcept {
    asio::post(ex, [t = timer] { t->cancel(); });
  }
};

// A timer that the stop's cancel can reach after the waiting frame is gone. Its block comes
// from the loop thread's recycling cache: one is made for every bounded wait.
std::shared_ptr<asio::steady_timer> shared_timer(const asio::any_io_executor& ex) {
  return std::allocate_shared<asio::steady_timer>(asio::recycling_allocator<asio::steady_timer>(), ex);
}

}  // namespace

asio::awaitable<bool> cancellation_requested() {
  const auto ex = co_await asio::this_coro::executor;
  if (stopped(ex)) co_return true;
  const auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point deadline) {
  if (deadline == std::chrono::steady_clock::time_point::min()) co_return;
  const auto ex = co_await asio::this_coro::executor;
  if (stopped(ex)) co_return;
  auto t = shared_timer(ex);
  t->expires_at(deadline);
  detail::OnStop<CancelTimer> on_stop(ex, CancelTimer{ex, t});
  co_await t->async_wait(use_nothrow);
}

namespace detail {
namespace {

bool is_abort(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::system_error& err) {
    return err.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

}  // namespace

asio::awaitable<Race> race_deadline(asio::awaitable<void> op,
                                    std::chrono::steady_clock::time_point deadline) {
  auto ex = co_await asio::this_coro::executor;
  // An operation that would begin in a stopped scope does not begin: nothing it would send goes
  // out.
  if (stopped(ex)) co_return Race{RaceOutcome::cancelled, nullptr, true};
  auto timer = shared_timer(ex);
  timer->expires_at(deadline);
  // The scope's stop ends the race as the caller's cancellation does: through the timer, whose
  // abort cancels `op` (whose own waits end with the stop as well).
  OnStop<CancelTimer> on_stop(ex, CancelTimer{ex, timer});

  // wait_for_one: whichever finishes first (even by failing) cancels the other, and the group
  // completes once both are done, so nothing outlives this frame.
  auto [order, op_error, timer_ec] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(ex, std::move(op), asio::experimental::deferred),
          timer->async_wait(asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), use_nothrow);

  if (order[0] == 0) {
    if (!op_error) co_return Race{RaceOutcome::finished, nullptr};
    const bool caller_cancelled =
        stopped(ex) ||
        (co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none;
    if (caller_cancelled && is_abort(op_error)) co_return Race{RaceOutcome::cancelled, op_error, stopped(ex)};
    co_return Race{RaceOutcome::failed, op_error};
  }
  if (!timer_ec) co_return Race{RaceOutcome::timed_out, nullptr};
  // The timer was aborted: the caller was cancelled, or its scope stopped; `op` was cancelled
  // with it.
  if (!op_error) co_return Race{RaceOutcome::finished, nullptr};
  if (is_abort(op_error)) co_return Race{RaceOutcome::cancelled, op_error, stopped(ex)};
  co_return Race{RaceOutcome::failed, op_error};
}

}  // namespace detail
}  // namespace zv::core
