/*
 * Tests deadline arithmetic and the race between an operation and its time limit, judging each
 * race by the value or error that comes out. The operations are small coroutines that wait on a
 * steady_timer or on a Notify, and the gap between their duration and the limit decides which side
 * wins. Simple cases go through run_to_end; the cancellation cases spawn the coroutine themselves,
 * because the signal's slot has to be bound to its completion handler before ctx.run() starts.
 * Later tests run many races in parallel and check how a busy coroutine learns that it was
 * cancelled.
 */
#include <zv/core/async.hpp>
#include <zv/core/async_sync.hpp>

#include <chrono>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "run_util.hpp"

namespace zv::core {
namespace timeout_test {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

// Separate errors let a test tell whether the limit, the caller or the operation itself ended the
// race.
enum class OpError { timed_out, cancelled, failed };
using OpResult = std::expected<int, OpError>;

// An operation that finishes after `delay` with `value`, or reports `cancelled` when its wait is
// aborted, the way every operation under with_timeout is expected to behave.
asio::awaitable<OpResult> finish_after(clock::duration delay, int value) {
  // The timer uses the coroutine's own executor, so when the coroutine runs on a strand, as in
  // one_race, the wait resumes there too.
  asio::steady_timer t{co_await asio::this_coro::executor, delay};
  // With use_nothrow the abort arrives as an error code instead of an exception, which is what
  // lets the next line turn it into a value.
  auto [ec] = co_await t.async_wait(use_nothrow);
  if (ec) co_return std::unexpected(OpError::cancelled);
  co_return value;
}

// Waits on a Notify that nobody notifies: only a timeout or a cancellation ends it.
asio::awaitable<OpResult> wait_forever(Notify& n) {
  auto r = co_await n.wait();
  if (!r) co_return std::unexpected(OpError::cancelled);
  co_return 1;
}

TEST(SaturatingDeadline, NeverOverflowsTheClock) {
  const auto now = clock::now();
  const auto max = clock::time_point::max();
  struct Case {
    std::string_view why;
    // A floating type because the inputs pass the range of a 64-bit nanosecond count: 2^64-1 ms is
    // about 1.8e25 ns, while the largest such count is about 9.2e18.
    long double limit_ns;
    bool saturates;
  };
  const Case cases[] = {
      {"2^64-1 ms, the 'forever' of the protocol", 18446744073709551615.0L * 1e6L, true},
      {"int64 max nanoseconds from now is past the clock's end", 9223372036854775807.0L, true},
      {"one hour fits", 3600e9L, false},
      {"one nanosecond fits", 1.0L, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto d = saturating_deadline(now, c.limit_ns);
    if (c.saturates) {
      EXPECT_EQ(d, max);
    } else {
      EXPECT_GT(d, now);
      EXPECT_EQ(d - now, std::chrono::nanoseconds(static_cast<std::int64_t>(c.limit_ns)));
    }
  }
  EXPECT_EQ(saturating_deadline(now, 0.0L), now) << "zero waits not at all";
  EXPECT_EQ(saturating_deadline(now, -5e9L), now) << "a negative limit is no wait";
  // Only 1 ns is left before the end of the clock, so adding 10 ns would overflow; the result
  // stops at max.
  EXPECT_EQ(saturating_deadline(max - 1ns, 10.0L), max) << "close to the end saturates too";
}

TEST(SaturatingDeadline, TypedDurationsOfEveryUnitAndRepresentation) {
  const auto max = clock::time_point::max();
  // The count fits its own unsigned type, but turning it into nanoseconds multiplies it by a
  // million, so the range has to be checked before the conversion.
  EXPECT_EQ(saturating_deadline(std::chrono::duration<std::uint64_t, std::milli>(
                std::numeric_limits<std::uint64_t>::max())),
            max);
  EXPECT_EQ(saturating_deadline(std::chrono::milliseconds::max()), max);
  EXPECT_EQ(saturating_deadline(std::chrono::hours::max()), max);
  EXPECT_EQ(saturating_deadline(std::chrono::seconds(std::numeric_limits<std::int64_t>::max())), max);
  EXPECT_EQ(saturating_deadline(std::chrono::duration<double>(1e300)), max);
  // The one-argument form reads the clock itself, so the result can only be bracketed between two
  // readings. The extra second is slack for a slow machine.
  const auto before = clock::now();
  const auto d = saturating_deadline(20ms);
  EXPECT_GE(d, before + 20ms);
  EXPECT_LT(d, clock::now() + 20ms + 1s);
}

TEST(WithTimeout, OperationThatFinishesInTimeGivesItsValue) {
  asio::io_context ctx;
  auto r = run_to_end(ctx, with_timeout(finish_after(1ms, 7), 5s, OpError::timed_out));
  EXPECT_EQ(r, OpResult(7));
}

TEST(WithTimeout, ErrorOfTheOperationComesBackUnchanged) {
  asio::io_context ctx;
  // This operation ends without waiting on anything, so the race is also tried with an operation
  // that is done as soon as it starts.
  auto failing = []() -> asio::awaitable<OpResult> { co_return std::unexpected(OpError::failed); };
  auto r = run_to_end(ctx, with_timeout(failing(), 5s, OpError::timed_out));
  EXPECT_EQ(r, OpResult(std::unexpected(OpError::failed)));
}

TEST(WithTimeout, SlowOperationTimesOutAndIsCancelled) {
  asio::io_context ctx;
  Notify never;
  const auto start = clock::now();
  auto r = run_to_end(ctx, with_timeout(wait_forever(never), 20ms, OpError::timed_out));
  EXPECT_EQ(r, OpResult(std::unexpected(OpError::timed_out)));
  // Only the lower bound is checked: a limit must not fire early, but a loaded machine may well
  // notice it late.
  EXPECT_GE(clock::now() - start, 20ms);
  // The loop went idle, so the cancelled wait left nothing behind; a notification now is kept
  // as the permit, not handed to a ghost waiter.
  never.notify_one();
  // The stored permit ends this wait at once with 1. Had the first wait still been registered, it
  // would have taken the notification and this call would run into its 5 s limit.
  auto again = run_to_end(ctx, with_timeout(wait_forever(never), 5s, OpError::timed_out));
  EXPECT_EQ(again, OpResult(1));
}

TEST(WithTimeout, HugeLimitsMeanForever) {
  // A wait of 2^64-1 ms must not wrap into the past and fire at once.
  asio::io_context ctx;
  auto r = run_to_end(
      ctx, with_timeout(finish_after(30ms, 3),
                        std::chrono::duration<std::uint64_t, std::milli>(
                            std::numeric_limits<std::uint64_t>::max()),
                        OpError::timed_out));
  EXPECT_EQ(r, OpResult(3));
  auto r2 = run_to_end(
      ctx, with_timeout(finish_after(1ms, 4), std::chrono::hours::max(), OpError::timed_out));
  EXPECT_EQ(r2, OpResult(4));
}

TEST(WithTimeout, ZeroLimitTimesOutAPendingOperation) {
  asio::io_context ctx;
  Notify never;
  // Nobody notifies, so the timeout is the only possible outcome, whichever side of the race is
  // started first.
  auto r = run_to_end(ctx, with_timeout(wait_forever(never), 0ms, OpError::timed_out));
  EXPECT_EQ(r, OpResult(std::unexpected(OpError::timed_out)));
}

TEST(WithTimeout, CancellingTheCallerIsNotATimeout) {
  asio::io_context ctx;
  Notify never;
  asio::cancellation_signal cancel;
  // Stays empty until the completion handler runs, so a coroutine that never completes is told
  // apart from one that completes with an error.
  std::optional<OpResult> result;
  asio::co_spawn(ctx, with_timeout(wait_forever(never), 10s, OpError::timed_out),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, OpResult r) {
                   ASSERT_FALSE(e);
                   result = r;
                 }));
  // Posted after the spawn, so the signal is emitted from inside the running loop. The terminal
  // type matters: it is the only kind that a coroutine started by co_spawn reacts to by default.
  asio::post(ctx, [&] { cancel.emit(asio::cancellation_type::terminal); });
  ctx.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, OpResult(std::unexpected(OpError::cancelled)))
      << "the operation's own cancelled error, not timed_out";
}

TEST(WithTimeout, CancelledCallerWithThrowingOperationGetsTheCancelledValue) {
  // The operation uses plain use_awaitable and throws operation_aborted when cancelled; the
  // four-argument form turns that into the caller's cancelled error.
  asio::io_context ctx;
  auto throwing = []() -> asio::awaitable<OpResult> {
    asio::steady_timer t{co_await asio::this_coro::executor, 10s};
    co_await t.async_wait(asio::use_awaitable);
    co_return 1;
  };
  asio::cancellation_signal cancel;
  std::optional<OpResult> result;
  asio::co_spawn(ctx, with_timeout(throwing(), 10s, OpError::timed_out, OpError::cancelled),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, OpResult r) {
                   ASSERT_FALSE(e);
                   result = r;
                 }));
  asio::post(ctx, [&] { cancel.emit(asio::cancellation_type::terminal); });
  ctx.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, OpResult(std::unexpected(OpError::cancelled)));
}

TEST(WithTimeout, ExceptionOfTheOperationIsRethrown) {
  asio::io_context ctx;
  auto throwing = []() -> asio::awaitable<OpResult> {
    // The co_return below is never reached, but it makes the lambda a coroutine. The exception is
    // therefore raised while the operation runs under with_timeout, not when throwing() is called.
    throw std::runtime_error("boom");
    co_return 1;
  };
  EXPECT_THROW(run_to_end(ctx, with_timeout(throwing(), 5s, OpError::timed_out)),
               std::runtime_error);
}

TEST(TimeoutOrNone, ValueOrNothing) {
  asio::io_context ctx;
  auto value = [](clock::duration d) -> asio::awaitable<int> {
    asio::steady_timer t{co_await asio::this_coro::executor, d};
    co_await t.async_wait(asio::use_awaitable);
    co_return 5;
  };
  EXPECT_EQ(run_to_end(ctx, timeout_or_none(value(1ms), 5s)), std::optional<int>(5));
  // The aborted timer throws inside the operation; timeout_or_none has to absorb that and answer
  // nullopt.
  EXPECT_EQ(run_to_end(ctx, timeout_or_none(value(10s), 10ms)), std::nullopt);
}

TEST(FinishedWithin, VoidOperations) {
  asio::io_context ctx;
  auto sleep = [](clock::duration d) -> asio::awaitable<void> {
    asio::steady_timer t{co_await asio::this_coro::executor, d};
    co_await t.async_wait(asio::use_awaitable);
  };
  EXPECT_TRUE(run_to_end(ctx, finished_within(sleep(1ms), 5s)));
  // A void operation has no value to hand back, so a bool says which side won.
  EXPECT_FALSE(run_to_end(ctx, finished_within(sleep(10s), 10ms)));
}

// Atomic counters, since races on different strands finish on different threads at the same time.
struct RaceTally {
  std::atomic<int> finished{0};
  std::atomic<int> timed_out{0};
};

asio::awaitable<void> one_race(int i, Notify& never, RaceTally& tally) {
  OpResult r;
  // Even numbers finish after 1 ms under a 10 s limit, odd ones wait for a notification that never
  // comes under a 5 ms limit. Of 200 races, 100 go each way.
  if (i % 2 == 0) {
    r = co_await with_timeout(finish_after(1ms, i), 10s, OpError::timed_out);
  } else {
    r = co_await with_timeout(wait_forever(never), 5ms, OpError::timed_out);
  }
  if (r) {
    // The value is the race's own number, so a result delivered to the wrong race would show.
    EXPECT_EQ(*r, i);
    ++tally.finished;
  } else {
    EXPECT_EQ(r.error(), OpError::timed_out);
    ++tally.timed_out;
  }
}

TEST(WithTimeout, ManyConcurrentRacesOnAThreadPool) {
  // Half finish, half time out, spread over strands of a four-thread loop.
  asio::io_context ctx{4};
  RaceTally tally;
  // Held by pointer, so each Notify keeps a fixed address for the reference that its suspended
  // race holds.
  std::vector<std::unique_ptr<Notify>> never;
  for (int i = 0; i < 200; ++i) never.push_back(std::make_unique<Notify>());
  for (int i = 0; i < 200; ++i) {
    // A strand per race keeps the steps of one race in sequence while separate races run in
    // parallel.
    asio::co_spawn(asio::make_strand(ctx), one_race(i, *never[i], tally),
                   [](std::exception_ptr e) { EXPECT_FALSE(e); });
  }
  testing::run_loop(ctx, 4);
  EXPECT_EQ(tally.finished, 100);
  EXPECT_EQ(tally.timed_out, 100);
}

// A cancellation that comes while the coroutine is busy (between two waits) cancels no wait; the
// coroutine learns of it only by asking.
TEST(CancellationRequested, SeesACancellationThatCameBetweenTwoWaits) {
  asio::io_context ctx;
  asio::cancellation_signal cancel;
  std::vector<bool> seen;
  // The closure has a name because the coroutine reaches its captures through it, and it must live
  // until ctx.run() returns.
  auto body = [&]() -> asio::awaitable<void> {
    // By default the next co_await after a cancellation throws; switched off here, so the second
    // question can be asked and answered.
    co_await asio::this_coro::throw_if_cancelled(false);
    seen.push_back(co_await cancellation_requested());
    // Busy: the cancellation is emitted now, while no wait is pending.
    cancel.emit(asio::cancellation_type::terminal);
    seen.push_back(co_await cancellation_requested());
  };
  asio::co_spawn(ctx, body(), asio::bind_cancellation_slot(cancel.slot(), [](std::exception_ptr) {}));
  ctx.run();
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

}  // namespace timeout_test
}  // namespace zv::core
