/*
 * Drives a channel and post_to from both sides of an event loop. Sends are plain calls that report
 * failure in their return value, while receives are either try_recv or a coroutine that run_to_end
 * drives on an io_context. The small coroutines turn each way a receive can end into a value, so
 * that a test can compare outcomes directly. Several tests go on using the same channel after a
 * failure or an ended wait, because what stays queued matters as much as the error.
 */
#include <zv/core/async.hpp>
#include <zv/core/async_channel.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

namespace zv::core {
namespace channel_test {

using namespace std::chrono_literals;

// Returns only once recv() gives an error, so a sender left alive would keep it waiting. An error
// other than closed fails the expectation but still ends the loop.
asio::awaitable<std::vector<int>> collect(ChannelReceiver<int>& rx) {
  std::vector<int> got;
  for (;;) {
    auto r = co_await rx.recv();
    if (!r) {
      EXPECT_EQ(r.error(), ChannelError::closed);
      co_return got;
    }
    got.push_back(*r);
  }
}

TEST(Channel, PlatformThreadsFeedTheLoop) {
  constexpr int threads = 4, per_thread = 1000;
  asio::io_context ctx;
  auto [tx, rx] = make_channel<int>();
  std::vector<std::thread> feeders;
  for (int t = 0; t < threads; ++t) {
    // Each thread owns its copy of the sender and a separate range of values: thread 2 sends 2000
    // to 2999, so v / per_thread gives the sender back (2500 / 1000 = 2).
    feeders.emplace_back([t, mine = tx] {
      for (int i = 0; i < per_thread; ++i) EXPECT_TRUE(mine.send(t * per_thread + i));
    });
  }
  { auto last = std::move(tx); }  // the feeders' copies close the channel when they end
  auto got = run_to_end(ctx, collect(rx));
  for (auto& f : feeders) f.join();
  ASSERT_EQ(got.size(), std::size_t{threads * per_thread});
  // Starts below 0 because thread 0's first value is 0. Strictly rising values within each range,
  // together with the exact total of 4000, also rule out duplicates and losses.
  std::vector<int> last(threads, -1);
  for (int v : got) {
    EXPECT_GT(v, last[v / per_thread]) << "one thread's values keep their order";
    last[v / per_thread] = v;
  }
}

TEST(Channel, LimitDropsInsteadOfWaiting) {
  auto [tx, rx] = make_channel<int>(2);
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx.send(2));
  // The refused 3 is gone for good: the reads below give 1, 2 and 4. Taking 1 out is what makes
  // room for the 4.
  EXPECT_EQ(tx.send(3), (std::expected<void, ChannelError>(std::unexpected(ChannelError::full))));
  EXPECT_EQ(rx.try_recv(), (std::expected<int, ChannelError>(1)));
  EXPECT_TRUE(tx.send(4));
  EXPECT_EQ(rx.try_recv(), (std::expected<int, ChannelError>(2)));
  EXPECT_EQ(rx.try_recv(), (std::expected<int, ChannelError>(4)));
  EXPECT_EQ(rx.try_recv(), (std::expected<int, ChannelError>(std::unexpected(ChannelError::empty))));
}

TEST(Channel, ClosingKeepsWhatIsQueued) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_TRUE(tx.send(1));
  // Closing from the receiving side refuses new values at once, yet try_recv reports closed only
  // after the queued 1 has been taken.
  rx.close();
  EXPECT_EQ(tx.send(2), (std::expected<void, ChannelError>(std::unexpected(ChannelError::closed))));
  EXPECT_EQ(rx.try_recv(), (std::expected<int, ChannelError>(1)));
  EXPECT_EQ(rx.try_recv(), (std::expected<int, ChannelError>(std::unexpected(ChannelError::closed))));
  EXPECT_EQ(message(ChannelError::closed), "channel closed");
}

TEST(Channel, SendsFailOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<int>();
  auto [tx2, rx2] = make_channel<int>();
  // The move assignment drops the receiver rx2 held before, so tx2 fails, while the first channel
  // lives on with its reader now in rx2.
  rx2 = std::move(rx);  // the second channel loses its reader
  EXPECT_EQ(tx2.send(1), (std::expected<void, ChannelError>(std::unexpected(ChannelError::closed))));
  EXPECT_TRUE(tx.send(2));
  { auto gone = std::move(rx2); }
  EXPECT_EQ(tx.send(3), (std::expected<void, ChannelError>(std::unexpected(ChannelError::closed))));
}

enum class E { timed_out, gone };
// Every receive error becomes gone, so a timed_out result can only come from the with_timeout
// around this.
asio::awaitable<std::expected<int, E>> next(ChannelReceiver<int>& rx) {
  auto r = co_await rx.recv();
  if (!r) co_return std::unexpected(E::gone);
  co_return *r;
}

TEST(Channel, CancelledRecvConsumesNothing) {
  asio::io_context ctx;
  auto [tx, rx] = make_channel<int>();
  auto first = run_to_end(ctx, with_timeout(next(rx), 5ms, E::timed_out));
  EXPECT_EQ(first, (std::expected<int, E>(std::unexpected(E::timed_out))));
  // Sent after the timed-out wait: had that wait stayed registered, it could have swallowed the 9.
  EXPECT_TRUE(tx.send(9));
  auto second = run_to_end(ctx, with_timeout(next(rx), 5s, E::timed_out));
  EXPECT_EQ(second, (std::expected<int, E>(9)));
}

enum class Until { timed_out, cancelled, closed };
using UntilResult = std::expected<int, Until>;
// The result has two layers: an empty outer one means the deadline passed, and a filled one holds
// a value or a channel error. Hence **r for the value and r->error() for the reason.
asio::awaitable<UntilResult> next_until(ChannelReceiver<int>& rx, std::chrono::steady_clock::time_point deadline) {
  auto r = co_await rx.recv_until(deadline);
  if (!r) co_return std::unexpected(Until::timed_out);
  if (*r) co_return **r;
  co_return std::unexpected(r->error() == ChannelError::cancelled ? Until::cancelled : Until::closed);
}

TEST(Channel, RecvUntilEndsAtItsDeadlineOrOnTheCallersCancellationAndConsumesNothing) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    std::string_view why;
    std::chrono::milliseconds deadline_in;
    std::chrono::milliseconds caller_limit;
    UntilResult expected;
  };
  const Case cases[] = {
      {"the deadline passes first: nothing", 10ms, 10s, std::unexpected(Until::timed_out)},
      {"a deadline already past with nothing queued: nothing", -1ms, 10s, std::unexpected(Until::timed_out)},
      {"the caller is cancelled first: cancelled, not a timeout", 10s, 10ms, std::unexpected(Until::cancelled)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    asio::io_context ctx;
    auto [tx, rx] = make_channel<int>();
    std::optional<UntilResult> first;
    // The closure has to stay a named variable: the coroutine reads its captures through it, and a
    // temporary would be gone before the loop resumed the wait. The deadline is fixed here, before
    // the loop runs.
    auto wait = [&rx, &first, deadline = Clock::now() + c.deadline_in]() -> asio::awaitable<void> {
      first = co_await next_until(rx, deadline);
    };
    run_to_end(ctx, finished_within(wait(), c.caller_limit));
    EXPECT_EQ(first, c.expected);
    // The ended wait left nothing behind: values queued later are read in order, one already
    // queued even past its deadline, and one a platform thread sends during the wait wakes it.
    EXPECT_TRUE(tx.send(11));
    EXPECT_TRUE(tx.send(12));
    EXPECT_EQ(run_to_end(ctx, next_until(rx, Clock::now() - 1ms)), UntilResult(11));
    EXPECT_EQ(run_to_end(ctx, next_until(rx, Clock::now() + 10s)), UntilResult(12));
    std::thread feeder([&tx] { EXPECT_TRUE(tx.send(13)); });
    EXPECT_EQ(run_to_end(ctx, next_until(rx, Clock::now() + 100s)), UntilResult(13));
    feeder.join();
    // With the queue empty, closing must end the next wait as closed, well before its 10 s
    // deadline.
    tx.close();
    EXPECT_EQ(run_to_end(ctx, next_until(rx, Clock::now() + 10s)), UntilResult(std::unexpected(Until::closed)));
  }
}

TEST(PostTo, CallablesFromForeignThreadsRunOnTheLoop) {
  asio::io_context ctx;
  // Keeps ctx.run() from returning before the first callable is posted.
  auto guard = asio::make_work_guard(ctx);
  std::atomic<int> ran{0};
  std::thread::id loop_thread;
  std::atomic<bool> wrong_thread{false};
  std::vector<std::thread> posters;
  std::thread loop([&] {
    // A plain variable is enough: it is written before run() starts, and the callables that read
    // it are run by that loop.
    loop_thread = std::this_thread::get_id();
    ctx.run();
  });
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        auto moved_in = std::make_unique<int>(i);  // move-only callables are fine
        post_to(ctx.get_executor(), [&, p = std::move(moved_in)] {
          if (std::this_thread::get_id() != loop_thread) wrong_thread = true;
          ++ran;
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  // Posted only after every poster has been joined, so the loop cannot run out of work while
  // callables are still to come.
  post_to(ctx.get_executor(), [&] { guard.reset(); });
  loop.join();
  EXPECT_EQ(ran, 1000);
  EXPECT_FALSE(wrong_thread);
}

}  // namespace channel_test
}  // namespace zv::core
