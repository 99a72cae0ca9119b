/*
 * Exercises a broadcast channel in which each receiver reads on its own from a bounded store of
 * recent values. The first tests use try_recv on one thread to pin down order, lag reports,
 * closing and receiver counts. Later ones wait in coroutines while other threads send or close,
 * and check that waits wake up, that a cancelled or expired wait takes no value with it, and that
 * each value sent is either read or counted as missed. Receivers are passed to coroutines by
 * reference, so they must outlive the loop run that uses them.
 */
#include <zv/core/async.hpp>
#include <zv/core/async_broadcast.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "run_util.hpp"

namespace zv::core {
namespace broadcast_test {

using namespace std::chrono_literals;
using Kind = BroadcastError::Kind;

BroadcastError lagged(std::uint64_t n) { return {Kind::lagged, n}; }
const BroadcastError closed{Kind::closed};
const BroadcastError empty{Kind::empty};

TEST(Broadcast, ReceiverSeesOnlyLaterSendsInOrder) {
  Broadcast<int> tx(8);
  // send() returns the number of receivers the value went to, which is why the count goes 0, 1, 2
  // as receivers subscribe.
  EXPECT_EQ(tx.send(1), 0u) << "no receiver yet: dropped";
  auto early = tx.subscribe();
  EXPECT_EQ(tx.send(2), 1u);
  auto late = tx.subscribe();
  EXPECT_EQ(tx.send(3), 2u);

  EXPECT_EQ(early.try_recv(), BroadcastResult<int>(2));
  EXPECT_EQ(early.try_recv(), BroadcastResult<int>(3));
  EXPECT_EQ(early.try_recv(), BroadcastResult<int>(std::unexpected(empty)));
  EXPECT_EQ(late.try_recv(), BroadcastResult<int>(3)) << "sent before it existed: not seen";
  EXPECT_EQ(late.try_recv(), BroadcastResult<int>(std::unexpected(empty)));
}

TEST(Broadcast, SlowReceiverLearnsHowManyItMissedThenGetsTheOldestHeld) {
  struct Case {
    std::string_view why;
    std::size_t capacity;
    int sent;
    std::uint64_t missed;  // 0: no lag report
  };
  const Case cases[] = {
      {"600 sent, 512 held: 88 lost", 512, 600, 88},
      {"exactly full: nothing lost", 4, 4, 0},
      {"one over: one lost", 4, 5, 1},
      {"capacity one keeps only the newest", 1, 10, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Broadcast<int> tx(c.capacity);
    auto rx = tx.subscribe();
    // Falls behind exactly as `rx` does, but is not read until later, to show that one receiver's
    // lag report does not use up another's.
    auto fresh = tx.subscribe();
    for (int i = 0; i < c.sent; ++i) tx.send(i);
    if (c.missed > 0) {
      EXPECT_EQ(rx.try_recv(), BroadcastResult<int>(std::unexpected(lagged(c.missed))));
    }
    // Reading resumes at the oldest value still held. With 600 sent and 512 held, values 0 to 87
    // are gone, so the first one read is 88 and the last is 599.
    for (int i = static_cast<int>(c.missed); i < c.sent; ++i) {
      ASSERT_EQ(rx.try_recv(), BroadcastResult<int>(i));
    }
    EXPECT_EQ(rx.try_recv(), BroadcastResult<int>(std::unexpected(empty)));
    // The lag is per receiver: a receiver that keeps up reads on normally afterwards.
    for (auto r = fresh.try_recv(); r || r.error().kind != Kind::empty; r = fresh.try_recv()) {
    }
    tx.send(1000);
    EXPECT_EQ(rx.try_recv(), BroadcastResult<int>(1000));
    EXPECT_EQ(fresh.try_recv(), BroadcastResult<int>(1000));
  }
}

TEST(Broadcast, CloseDeliversWhatIsHeldThenClosed) {
  Broadcast<std::string> tx(4);
  auto rx = tx.subscribe();
  tx.send("a");
  tx.close();
  EXPECT_EQ(tx.send("b"), 0u) << "sending after close is dropped";
  EXPECT_EQ(rx.try_recv(), BroadcastResult<std::string>("a"));
  EXPECT_EQ(rx.try_recv(), BroadcastResult<std::string>(std::unexpected(closed)));
  // Closed is a lasting state, not an event that is reported once, so a second read must give it
  // again.
  EXPECT_EQ(rx.try_recv(), BroadcastResult<std::string>(std::unexpected(closed)));
}

TEST(Broadcast, LastSendingSideGoneClosesTheChannel) {
  // Held in an optional so that reset() can end this sending side in the middle of the test.
  std::optional<Broadcast<int>> tx(std::in_place, 4);
  auto rx = tx->subscribe();
  auto second = *tx;  // another sending side
  tx->send(1);
  tx.reset();
  EXPECT_EQ(rx.try_recv(), BroadcastResult<int>(1));
  EXPECT_EQ(rx.try_recv(), BroadcastResult<int>(std::unexpected(empty))) << "a sender remains";
  { auto gone = std::move(second); }
  // `second` is still in scope here but has been moved from, so it must not count as a remaining
  // sender.
  EXPECT_EQ(rx.try_recv(), BroadcastResult<int>(std::unexpected(closed)));
}

TEST(Broadcast, ReceiverCountFollowsReceivers) {
  Broadcast<int> tx(2);
  EXPECT_EQ(tx.receiver_count(), 0u);
  {
    auto a = tx.subscribe();
    auto b = a.resubscribe();
    // The move must carry the registration along: three receiver objects exist here, but only two
    // count.
    auto moved = std::move(b);
    EXPECT_EQ(tx.receiver_count(), 2u);
    EXPECT_EQ(tx.send(5), 2u);
  }
  EXPECT_EQ(tx.receiver_count(), 0u);
  EXPECT_EQ(tx.send(6), 0u);
}

asio::awaitable<std::vector<BroadcastResult<int>>> recv_n(BroadcastReceiver<int>& rx, int n) {
  std::vector<BroadcastResult<int>> got;
  for (int i = 0; i < n; ++i) got.push_back(co_await rx.recv());
  co_return got;
}

TEST(Broadcast, PendingRecvWakesOnSendAndOnClose) {
  asio::io_context ctx;
  Broadcast<int> tx(4);
  auto rx = tx.subscribe();
  // The lambda holds a copy of the sending side, and the test keeps its own as well. The end of
  // the thread would therefore not close the channel, so the third recv depends on the explicit
  // close().
  std::thread sender([tx] {
    // A foreign thread: the receiver waits on the loop, the values come from here.
    std::this_thread::sleep_for(5ms);
    tx.send(7);
    tx.send(8);
    tx.close();
  });
  auto got = run_to_end(ctx, recv_n(rx, 3));
  sender.join();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], BroadcastResult<int>(7));
  EXPECT_EQ(got[1], BroadcastResult<int>(8));
  EXPECT_EQ(got[2], BroadcastResult<int>(std::unexpected(closed)));
}

TEST(Broadcast, CloseWakesEveryWaitingReceiver) {
  asio::io_context ctx{4};
  Broadcast<int> tx(4);
  std::vector<BroadcastReceiver<int>> rxs;
  // All receivers are in place before any coroutine starts, because growing the vector would move
  // the ones that running coroutines refer to.
  for (int i = 0; i < 10; ++i) rxs.push_back(tx.subscribe());
  // Atomic because the completion handlers belong to different strands and can run on different
  // loop threads at once.
  std::atomic<int> closed_seen{0};
  for (auto& rx : rxs) {
    asio::co_spawn(asio::make_strand(ctx), recv_n(rx, 1),
                   [&](std::exception_ptr e, std::vector<BroadcastResult<int>> r) {
                     // Must come before r.at(0): when the coroutine threw, the vector arrives
                     // empty and at() would throw inside the handler.
                     ASSERT_FALSE(e);
                     if (r.at(0) == BroadcastResult<int>(std::unexpected(closed))) ++closed_seen;
                   });
  }
  std::thread closer([tx] {
    std::this_thread::sleep_for(5ms);
    tx.close();
  });
  testing::run_loop(ctx, 4);
  closer.join();
  EXPECT_EQ(closed_seen, 10);
}

// Reads until closed, checking per-sender order and counting values.
asio::awaitable<void> drain(BroadcastReceiver<std::pair<int, int>>& rx, int senders, std::uint64_t& values,
                            std::uint64_t& missed) {
  // Starts at -1 so that sequence number 0 counts as progress. Only an increase is asked for, not
  // a step of one, because lag can skip values.
  std::vector<int> last(senders, -1);
  for (;;) {
    auto r = co_await rx.recv();
    if (!r) {
      if (r.error().kind == Kind::lagged) {
        // Lag is not the end of the stream: the skipped values are added up and reading goes on.
        // Only closing ends the loop.
        missed += r.error().skipped;
        continue;
      }
      EXPECT_EQ(r.error(), closed);
      co_return;
    }
    auto [who, seq] = *r;
    EXPECT_GT(seq, last[who]) << "values of one sender arrive in their order";
    last[who] = seq;
    ++values;
  }
}

TEST(Broadcast, ManySendersOnForeignThreadsLoseNothingButWhatIsReportedAsLag) {
  constexpr int senders = 4, per_sender = 2000;
  asio::io_context ctx{2};
  // Room for 64 against 8000 sends makes lag likely, so both sides of the final sum get used.
  std::optional<Broadcast<std::pair<int, int>>> tx(std::in_place, 64);
  // Both receivers exist before any thread starts; a value sent earlier would be neither read nor
  // reported as missed, and the sums would fall short.
  auto fast = tx->subscribe();
  auto other = tx->subscribe();
  // Plain integers are enough: each pair is written by one drain coroutine and read only after the
  // loop has run.
  std::uint64_t fast_values = 0, fast_missed = 0, other_values = 0, other_missed = 0;
  asio::co_spawn(asio::make_strand(ctx), drain(fast, senders, fast_values, fast_missed),
                 [](std::exception_ptr e) { EXPECT_FALSE(e); });
  asio::co_spawn(asio::make_strand(ctx), drain(other, senders, other_values, other_missed),
                 [](std::exception_ptr e) { EXPECT_FALSE(e); });
  std::vector<std::thread> threads;
  for (int s = 0; s < senders; ++s) {
    threads.emplace_back([s, mine = *tx] {
      for (int i = 0; i < per_sender; ++i) mine.send({s, i});
    });
  }
  tx.reset();  // the threads' copies keep it open; it closes when the last one ends
  testing::run_loop(ctx, 2);
  for (auto& t : threads) t.join();
  // Every value was either read or counted in a lag report: none vanish silently.
  EXPECT_EQ(fast_values + fast_missed, std::uint64_t{senders * per_sender});
  EXPECT_EQ(other_values + other_missed, std::uint64_t{senders * per_sender});
}

// with_timeout needs an error type of the caller's choosing, so the channel's own errors are
// mapped to these values.
enum class WaitError { timed_out, closed, cancelled };
using WaitResult = std::expected<int, WaitError>;

asio::awaitable<std::expected<int, WaitError>> next_value(BroadcastReceiver<int>& rx) {
  auto r = co_await rx.recv();
  if (r) co_return *r;
  if (r.error().kind == Kind::cancelled) co_return std::unexpected(WaitError::cancelled);
  // Lag would come out as closed too, so the tests using this send no more than the channel holds.
  co_return std::unexpected(WaitError::closed);
}

TEST(Broadcast, CancelledRecvLeavesTheReceiverIntact) {
  asio::io_context ctx;
  Broadcast<int> tx(4);
  auto rx = tx.subscribe();
  // Nothing has been sent, so only the timeout can end this wait.
  auto first = run_to_end(ctx, with_timeout(next_value(rx), 10ms, WaitError::timed_out));
  EXPECT_EQ(first, WaitResult(std::unexpected(WaitError::timed_out)));
  // The cancelled wait is gone: a send now wakes nobody stale, and the same receiver reads on.
  tx.send(11);
  tx.send(12);
  // Five seconds is only a guard against hanging; the value 11 is already held.
  auto second = run_to_end(ctx, with_timeout(next_value(rx), 5s, WaitError::timed_out));
  EXPECT_EQ(second, WaitResult(11));
  EXPECT_EQ(rx.try_recv(), BroadcastResult<int>(12));
}

asio::awaitable<WaitResult> next_value_until(BroadcastReceiver<int>& rx,
                                             std::chrono::steady_clock::time_point deadline) {
  // The result has two layers: the outer one is empty when the deadline passed, and the inner one
  // holds a value or the channel's error. That is what keeps a timeout apart from a cancellation.
  auto r = co_await rx.recv_until(deadline);
  if (!r) co_return std::unexpected(WaitError::timed_out);
  if (*r) co_return **r;
  if (r->error().kind == Kind::cancelled) co_return std::unexpected(WaitError::cancelled);
  co_return std::unexpected(WaitError::closed);
}

TEST(Broadcast, RecvUntilEndsAtItsDeadlineOrOnTheCallersCancellationAndLeavesTheReceiverIntact) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    std::string_view why;
    // Each case sets the two limits far apart, such as 10ms against 10s, so that which one ends
    // the wait is not left to chance.
    std::chrono::milliseconds deadline_in;
    std::chrono::milliseconds caller_limit;
    WaitResult expected;
  };
  const Case cases[] = {
      {"the deadline passes first: nothing", 10ms, 10s, std::unexpected(WaitError::timed_out)},
      {"a deadline already past with nothing held: nothing", -1ms, 10s, std::unexpected(WaitError::timed_out)},
      {"the caller is cancelled first: cancelled, not a timeout", 10s, 10ms, std::unexpected(WaitError::cancelled)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    asio::io_context ctx;
    Broadcast<int> tx(4);
    auto rx = tx.subscribe();
    // The wait's own result, also when the caller's bound cancels it.
    std::optional<WaitResult> first;
    // The closure is named because a lambda coroutine reads its captures from the closure object,
    // which must still exist whenever the coroutine resumes. A temporary would be gone by then.
    auto wait = [&rx, &first, deadline = Clock::now() + c.deadline_in]() -> asio::awaitable<void> {
      first = co_await next_value_until(rx, deadline);
    };
    run_to_end(ctx, finished_within(wait(), c.caller_limit));
    // Also fails when the wait never stored anything, since an empty optional differs from every
    // expected value.
    EXPECT_EQ(first, c.expected);
    // The ended wait is gone from the queue: a send wakes nobody stale and the receiver reads on,
    // even once its deadline has passed, for a value already held is taken without waiting.
    tx.send(11);
    tx.send(12);
    EXPECT_EQ(run_to_end(ctx, next_value_until(rx, Clock::now() - 1ms)), WaitResult(11));
    EXPECT_EQ(run_to_end(ctx, next_value_until(rx, Clock::now() + 10s)), WaitResult(12));
    tx.close();
    // The deadline is ten seconds away, so this shows that closing ends the wait with its own
    // result.
    EXPECT_EQ(run_to_end(ctx, next_value_until(rx, Clock::now() + 10s)),
              WaitResult(std::unexpected(WaitError::closed)));
  }
}

TEST(Broadcast, BoundedWaitsRacingSendsNeverLoseAValue) {
  // A bound that ends the wait as a value arrives must leave the value for the next wait.
  struct Case {
    std::string_view why;
    unsigned threads;
    std::function<asio::awaitable<WaitResult>(BroadcastReceiver<int>&)> wait;
  };
  const Case cases[] = {
      {"recv() raced by with_timeout", 1,
       [](BroadcastReceiver<int>& r) {
         // The bound of 30 microseconds is shorter than the sender's pause of at least 50, so
         // waits keep expiring, some of them just as a value arrives.
         return with_timeout(next_value(r), std::chrono::microseconds(30), WaitError::timed_out);
       }},
      {"recv_until, two loop threads: the timer and the wake-up may come from different threads", 2,
       [](BroadcastReceiver<int>& r) {
         return next_value_until(r, std::chrono::steady_clock::now() + std::chrono::microseconds(30));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    asio::io_context ctx{static_cast<int>(c.threads)};
    // Holds more than the 500 values sent, so the reader cannot lag and a gap can only mean a lost
    // value.
    Broadcast<int> tx(1024);
    auto rx = tx.subscribe();
    std::thread sender([tx] {
      for (int i = 0; i < 500; ++i) {
        tx.send(i);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    auto reader = [](BroadcastReceiver<int>& r, const Case& how) -> asio::awaitable<int> {
      int expected = 0;
      // Ends by count, not by closing, because the test's own `tx` keeps the channel open after
      // the sender thread is done.
      while (expected < 500) {
        auto v = co_await how.wait(r);
        if (!v) {
          EXPECT_EQ(v.error(), WaitError::timed_out);
          // An expired wait leaves `expected` as it was, so a value taken by that wait and dropped
          // would show up as a gap at the next read.
          continue;
        }
        EXPECT_EQ(*v, expected);
        // Follows the value received instead of adding one to `expected`: if 7 were lost, 8 fails
        // the check once and the count goes on from 9.
        expected = *v + 1;
      }
      co_return expected;
    };
    // The reader gets references to `rx` and `c`, which both stay alive because this call returns
    // only after the reader is done.
    EXPECT_EQ(run_to_end(ctx, reader(rx, c), c.threads), 500);
    sender.join();
  }
}

}  // namespace broadcast_test
}  // namespace zv::core
