/*
 * Exercises AsyncMutex, AsyncRwLock, Notify and NotifyAll with coroutines on Asio loops and, in
 * some tests, plain threads. Ordering tests start one scenario coroutine that takes a lock or
 * spawns waiters, yields briefly so the others can queue, then releases or notifies and checks the
 * outcome. Load tests put many coroutines on a pool and look for overlaps, lost updates or lost
 * wakes through atomic counters. The primitives and counters are locals of the test body, passed
 * by reference, so the loop has to finish with the coroutines before the body returns.
 */
#include <zv/core/async.hpp>
#include <zv/core/async_sync.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "run_util.hpp"

namespace zv::core {
namespace sync_test {

using namespace std::chrono_literals;
using testing::run_loop;

// Lets other coroutines and threads run between two steps of a critical section.
asio::awaitable<void> yield_a_little() {
  asio::steady_timer t{co_await asio::this_coro::executor, std::chrono::microseconds(10)};
  co_await t.async_wait(use_nothrow);
}

// Each coroutine gets a strand of its own: its own steps never overlap, but two coroutines can run
// on different threads at once, so exclusion has to come from the primitive under test. The
// handler also turns an escaped exception into a test failure, which asio::detached would drop.
void spawn_checked(asio::io_context& ctx, asio::awaitable<void> a) {
  asio::co_spawn(asio::make_strand(ctx), std::move(a),
                 [](std::exception_ptr e) { EXPECT_FALSE(e) << "coroutine threw"; });
}

// ---------------------------------------------------------------------------------------------
// AsyncMutex

struct Shared {
  AsyncMutex mutex;
  std::atomic<int> inside{0};
  std::atomic<int> max_inside{0};
  // Deliberately not atomic, so that two holders at once can show up as a wrong total.
  long counter = 0;  // guarded by `mutex` only
};

asio::awaitable<void> increment(Shared& s, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    // The guard lives for one loop pass, so the mutex is released and fought for again every
    // round.
    auto g = co_await s.mutex.lock();
    EXPECT_TRUE(g.has_value());
    const int now = ++s.inside;
    int seen = s.max_inside;
    // Raises the maximum without a lock. A failed exchange reloads `seen`: with now = 2 and seen =
    // 1, if another thread has stored 3, `seen` becomes 3 and the loop ends without lowering it.
    while (now > seen && !s.max_inside.compare_exchange_weak(seen, now)) {
    }
    // The increment is split around the suspension on purpose. Two holders that both read 7 would
    // both write 8, and one update would be missing from the final 400.
    const long before = s.counter;
    co_await yield_a_little();  // held across a suspension: others must still stay out
    s.counter = before + 1;
    // Must come before the guard is destroyed; otherwise the next holder could count itself as the
    // second one inside.
    --s.inside;
  }
}

TEST(AsyncMutex, ExcludesConcurrentCoroutinesOnAThreadPool) {
  asio::io_context ctx{4};
  Shared s;
  for (int i = 0; i < 16; ++i) spawn_checked(ctx, increment(s, 25));
  run_loop(ctx, 4);
  EXPECT_EQ(s.counter, 16 * 25) << "a lost update means two holders at once";
  EXPECT_EQ(s.max_inside, 1);
}

asio::awaitable<void> take_in_turn(AsyncMutex& m, int id, std::vector<int>& order) {
  auto g = co_await m.lock();
  EXPECT_TRUE(g.has_value());
  order.push_back(id);
}

asio::awaitable<void> fifo_scenario(AsyncMutex& m, std::vector<int>& order) {
  // Taken before the spawns, so that all five coroutines find the mutex busy and have to queue.
  // They start in spawn order on the shared executor, which makes the ids the arrival order.
  auto held = co_await m.lock();
  auto ex = co_await asio::this_coro::executor;
  for (int id = 0; id < 5; ++id) asio::co_spawn(ex, take_in_turn(m, id, order), asio::detached);
  co_await yield_a_little();  // all five are queued now
  EXPECT_FALSE(m.try_lock().has_value()) << "a late comer must not overtake the queue";
  held->unlock();
}

TEST(AsyncMutex, WaitersAreServedInArrivalOrder) {
  asio::io_context ctx;
  AsyncMutex m;
  std::vector<int> order;
  run_to_end(ctx, fifo_scenario(m, order));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(m.try_lock().has_value()) << "free again once everyone is done";
}

// Two values keep the sources apart: `cancelled` comes from the aborted lock call, `timed_out`
// from with_timeout.
enum class LockError { timed_out, cancelled };

asio::awaitable<std::expected<int, LockError>> lock_and_report(AsyncMutex& m) {
  auto g = co_await m.lock();
  if (!g) {
    EXPECT_EQ(g.error(), asio::error::operation_aborted);
    co_return std::unexpected(LockError::cancelled);
  }
  co_return 1;
}

asio::awaitable<void> cancelled_lock_scenario(AsyncMutex& m) {
  auto held = co_await m.lock();
  // The caller holds the mutex itself, so the inner lock cannot succeed and the timeout is the
  // only way out. The result is the timeout's own value, not the `cancelled` that the aborted
  // coroutine returns.
  auto r = co_await with_timeout(lock_and_report(m), 5ms, LockError::timed_out);
  EXPECT_EQ(r, (std::expected<int, LockError>(std::unexpected(LockError::timed_out))));
  held->unlock();
  // The cancelled waiter left the queue, so the lock is simply free now.
  EXPECT_TRUE(m.try_lock().has_value());
}

TEST(AsyncMutex, CancelledWaiterLeavesTheQueue) {
  asio::io_context ctx;
  AsyncMutex m;
  run_to_end(ctx, cancelled_lock_scenario(m));
}

asio::awaitable<void> hold_then_release(AsyncMutex& m, std::atomic<bool>& holding,
                                        std::atomic<bool>& released) {
  auto g = co_await m.lock();
  holding = true;
  asio::steady_timer t{co_await asio::this_coro::executor, 20ms};
  co_await t.async_wait(use_nothrow);
  // Set while the guard is still alive, so whoever gets the mutex next must already see true.
  released = true;
}

TEST(AsyncMutex, BlockingLockFromAThreadOutsideTheLoop) {
  asio::io_context ctx;
  AsyncMutex m;
  std::atomic<bool> holding{false}, released{false};
  // A plain bool is enough: only the blocker thread writes it, and it is read after join().
  bool saw_release_first = false;
  std::thread blocker([&] {
    while (!holding) std::this_thread::yield();
    // Runs on its own thread because blocking the loop's thread would also stop the timer that
    // leads to the release. The spin on `holding` ensures that the mutex is already taken here.
    auto g = m.blocking_lock();
    saw_release_first = released;
  });
  run_to_end(ctx, hold_then_release(m, holding, released));
  blocker.join();
  EXPECT_TRUE(saw_release_first);
  EXPECT_TRUE(m.try_lock().has_value());
}

// ---------------------------------------------------------------------------------------------
// AsyncRwLock

asio::awaitable<void> rw_log(AsyncRwLock& l, bool write, std::string name, std::string& log) {
  // Entry adds "<name" and exit adds "name>", with a suspension between, so an overlap shows as
  // interleaving: "<WW>" is a holder alone, "<r1<r2r1>r2>" two together. Readers append under a
  // shared lock, so `log` relies on the coroutines not running in parallel. `name` is a by-value
  // parameter because the coroutine outlives the temporary string at the spawn.
  if (write) {
    auto g = co_await l.write();
    EXPECT_TRUE(g.has_value());
    log += "<" + name;
    co_await yield_a_little();
    log += name + ">";
  } else {
    auto g = co_await l.read();
    EXPECT_TRUE(g.has_value());
    log += "<" + name;
    co_await yield_a_little();
    log += name + ">";
  }
}

asio::awaitable<void> rw_scenario(AsyncRwLock& l, std::string& log) {
  auto ex = co_await asio::this_coro::executor;
  auto first = co_await l.read();
  auto second = l.try_read();
  EXPECT_TRUE(second.has_value()) << "readers share";
  EXPECT_FALSE(l.try_write().has_value()) << "a writer waits for readers";
  // W queues behind the two read guards. The later spawns then fix the queue as W, r1, r2, X.
  asio::co_spawn(ex, rw_log(l, true, "W", log), asio::detached);
  co_await yield_a_little();
  EXPECT_FALSE(l.try_read().has_value()) << "a waiting writer holds back later readers";
  asio::co_spawn(ex, rw_log(l, false, "r1", log), asio::detached);
  asio::co_spawn(ex, rw_log(l, false, "r2", log), asio::detached);
  asio::co_spawn(ex, rw_log(l, true, "X", log), asio::detached);
  co_await yield_a_little();
  EXPECT_EQ(log, "") << "nobody entered while the first readers hold the lock";
  // Both read guards have to go before W can enter.
  first->unlock();
  second->unlock();
}

TEST(AsyncRwLock, ReadersShareWriterExcludesInArrivalOrder) {
  asio::io_context ctx;
  AsyncRwLock l;
  std::string log;
  run_to_end(ctx, rw_scenario(l, log));
  // W alone; then r1 and r2 together (both enter before either leaves); then X alone.
  ASSERT_EQ(log.substr(0, 4), "<WW>");
  // Cuts the four characters of "<WW>" and of "<XX>" off the ends. Either reader may leave first,
  // so both endings are accepted.
  const auto middle = log.substr(4, log.size() - 8);
  EXPECT_TRUE(middle == "<r1<r2r1>r2>" || middle == "<r1<r2r2>r1>") << middle;
  EXPECT_EQ(log.substr(log.size() - 4), "<XX>");
}

struct RwShared {
  AsyncRwLock lock;
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<int> violations{0};
  std::atomic<int> max_readers{0};
};

asio::awaitable<void> rw_worker(RwShared& s, int id) {
  for (int i = 0; i < 20; ++i) {
    // One operation in four is a write, shifted by id so that writers and readers mix: id 0 writes
    // at i = 0, 4, 8 and so on, id 1 at i = 3, 7, 11. Each worker does 5 writes and 15 reads.
    if ((id + i) % 4 == 0) {
      auto g = co_await s.lock.write();
      // Writers and readers both raise their own counter before looking at the other one, so when
      // two overlap at least one of them notices.
      if (++s.writers != 1 || s.readers != 0) ++s.violations;
      co_await yield_a_little();
      --s.writers;
    } else {
      auto g = co_await s.lock.read();
      const int r = ++s.readers;
      int seen = s.max_readers;
      while (r > seen && !s.max_readers.compare_exchange_weak(seen, r)) {
      }
      if (s.writers != 0) ++s.violations;
      co_await yield_a_little();
      --s.readers;
    }
  }
}

TEST(AsyncRwLock, NoWriterOverlapsAnyoneOnAThreadPool) {
  asio::io_context ctx{4};
  RwShared s;
  for (int id = 0; id < 12; ++id) spawn_checked(ctx, rw_worker(s, id));
  run_loop(ctx, 4);
  EXPECT_EQ(s.violations, 0);
  // Without this check, a lock that let readers in one at a time would pass too.
  EXPECT_GT(s.max_readers, 1) << "readers did run together";
}

asio::awaitable<void> cancelled_writer_scenario(AsyncRwLock& l) {
  auto reading = co_await l.read();
  enum class E { timed_out };
  // The lock is a parameter and not a capture, because a coroutine lambda's captures live in the
  // closure object, not in the coroutine frame.
  auto try_write = [](AsyncRwLock& lk) -> asio::awaitable<std::expected<int, E>> {
    auto g = co_await lk.write();
    if (!g) co_return std::unexpected(E::timed_out);
    co_return 1;
  };
  auto r = co_await with_timeout(try_write(l), 5ms, E::timed_out);
  EXPECT_FALSE(r.has_value());
  // `reading` is still held, so this succeeds only by sharing, with no writer left in the queue.
  EXPECT_TRUE(l.try_read().has_value()) << "the writer that gave up no longer holds readers back";
}

TEST(AsyncRwLock, CancelledWriterReleasesTheReadersBehindIt) {
  asio::io_context ctx;
  AsyncRwLock l;
  run_to_end(ctx, cancelled_writer_scenario(l));
  EXPECT_TRUE(l.try_write().has_value());
}

// ---------------------------------------------------------------------------------------------
// Notify kinds

asio::awaitable<bool> woken_within(Notify& n, std::chrono::milliseconds limit) {
  // True if the wait completes within `limit`, false if the timeout ends it first.
  enum class E { timed_out };
  auto wait = [](Notify& nn) -> asio::awaitable<std::expected<void, E>> {
    auto r = co_await nn.wait();
    if (!r) co_return std::unexpected(E::timed_out);
    co_return std::expected<void, E>{};
  };
  auto r = co_await with_timeout(wait(n), limit, E::timed_out);
  co_return r.has_value();
}

asio::awaitable<bool> woken_within(NotifyAll& n, std::chrono::milliseconds limit) {
  enum class E { timed_out };
  auto wait = [](NotifyAll& nn) -> asio::awaitable<std::expected<void, E>> {
    auto r = co_await nn.wait();
    if (!r) co_return std::unexpected(E::timed_out);
    co_return std::expected<void, E>{};
  };
  auto r = co_await with_timeout(wait(n), limit, E::timed_out);
  co_return r.has_value();
}

asio::awaitable<void> permit_scenario(Notify& n) {
  n.notify_one();
  n.notify_one();  // permits do not add up
  // The limit is long where a wake is expected, so a slow machine does not fail the test, and
  // short below, where the timeout is the expected result and is waited out in full.
  const bool first = co_await woken_within(n, 5s);
  EXPECT_TRUE(first) << "the stored permit wakes the next wait at once";
  const bool second = co_await woken_within(n, 5ms);
  EXPECT_FALSE(second) << "only one permit is kept";
  n.notify_waiters();
  const bool third = co_await woken_within(n, 5ms);
  EXPECT_FALSE(third) << "notify_waiters stores nothing";
}

TEST(Notify, OneStoredPermit) {
  asio::io_context ctx;
  Notify n;
  run_to_end(ctx, permit_scenario(n));
}

asio::awaitable<void> count_wake(Notify& n, std::atomic<int>& woken) {
  auto r = co_await n.wait();
  if (r) ++woken;
}
asio::awaitable<void> count_wake_all(NotifyAll& n, std::atomic<int>& woken) {
  auto r = co_await n.wait();
  if (r) ++woken;
}

asio::awaitable<void> one_by_one_scenario(Notify& n, std::atomic<int>& woken) {
  auto ex = co_await asio::this_coro::executor;
  for (int i = 0; i < 3; ++i) asio::co_spawn(ex, count_wake(n, woken), asio::detached);
  // All three must be waiting before the first notification, since notify_waiters keeps nothing
  // for a coroutine that arrives late.
  co_await yield_a_little();
  n.notify_one();
  co_await yield_a_little();
  EXPECT_EQ(woken, 1) << "notify_one wakes one waiter";
  n.notify_waiters();
  co_await yield_a_little();
  EXPECT_EQ(woken, 3) << "notify_waiters wakes the rest";
}

TEST(Notify, NotifyOneWakesOneNotifyWaitersWakesAll) {
  asio::io_context ctx;
  Notify n;
  std::atomic<int> woken{0};
  run_to_end(ctx, one_by_one_scenario(n, woken));
  EXPECT_EQ(woken, 3);
}

asio::awaitable<void> wake_current_scenario(NotifyAll& n, std::atomic<int>& woken) {
  auto ex = co_await asio::this_coro::executor;
  n.notify_waiters();  // nobody waits: nothing is kept
  for (int i = 0; i < 4; ++i) asio::co_spawn(ex, count_wake_all(n, woken), asio::detached);
  co_await yield_a_little();
  EXPECT_EQ(woken, 0) << "an earlier notification does not reach later waiters";
  EXPECT_EQ(n.waiter_count(), 4u);
  n.notify_waiters();
  co_await yield_a_little();
  EXPECT_EQ(woken, 4);
  const bool late = co_await woken_within(n, 5ms);
  EXPECT_FALSE(late) << "nothing was kept for a later waiter";
}

TEST(NotifyAll, WakesOnlyCurrentWaiters) {
  asio::io_context ctx;
  NotifyAll n;
  std::atomic<int> woken{0};
  run_to_end(ctx, wake_current_scenario(n, woken));
}

TEST(NotifyAll, NotificationFromForeignThreadsReachesWaitersOnAPool) {
  asio::io_context ctx{4};
  NotifyAll n;
  std::atomic<int> woken{0};
  for (int i = 0; i < 20; ++i) spawn_checked(ctx, count_wake_all(n, woken));
  // Holds the notification back until all 20 are registered; a coroutine that began waiting
  // afterwards would never be woken. It is started first because run_loop occupies the test's own
  // thread.
  std::thread raiser([&] {
    while (n.waiter_count() < 20) std::this_thread::yield();
    n.notify_waiters();
  });
  run_loop(ctx, 4);
  raiser.join();
  EXPECT_EQ(woken, 20);
}

TEST(Notify, PermitFromForeignThreadIsNeverLost) {
  // Many rounds of notify_one from a thread racing wait() on the loop: each round must wake.
  asio::io_context ctx{2};
  Notify n;
  std::atomic<int> rounds{0};
  auto waiter = [](Notify& nn, std::atomic<int>& r) -> asio::awaitable<void> {
    for (int i = 0; i < 300; ++i) {
      auto w = co_await nn.wait();
      EXPECT_TRUE(w.has_value());
      // Counted before the next wait(), so the notifier may fire either before that wait starts,
      // leaving a permit, or after it, waking it directly. Both paths must work.
      ++r;
    }
  };
  spawn_checked(ctx, waiter(n, rounds));
  std::thread notifier([&] {
    // Call i goes out only after i wakes have been counted, so at most one permit is outstanding.
    // Unpaced calls could merge into a single permit, and the waiter would then stop short of 300.
    for (int i = 0; i < 300; ++i) {
      while (rounds < i) std::this_thread::yield();
      n.notify_one();
    }
  });
  run_loop(ctx, 2);
  notifier.join();
  EXPECT_EQ(rounds, 300);
}

}  // namespace sync_test
}  // namespace zv::core
