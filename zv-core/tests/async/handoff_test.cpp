// A wake-up and a cancellation that meet: the waiter was already chosen (lock handed over,
// permit taken, value announced) when its cancellation arrives. What it was handed must go on
// to the next waiter instead of vanishing with the cancelled wait.

#include <zv/core/async.hpp>
#include <zv/core/async_broadcast.hpp>
#include <zv/core/async_sync.hpp>

#include <chrono>
#include <string>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>


namespace zv::core {
namespace handoff_test {

using namespace std::chrono_literals;

// Gives the loop time to run the freshly spawned coroutines up to their waits. Without it the
// wake-up and the cancellation would come before anyone was waiting.
asio::awaitable<void> settle() {
  asio::steady_timer t{co_await asio::this_coro::executor, 1ms};
  co_await t.async_wait(use_nothrow);
}

// The guard is local, so a lock that was obtained is released again as soon as the outcome is
// returned.
asio::awaitable<std::string> lock_outcome(AsyncMutex& m) {
  auto g = co_await m.lock();
  co_return g ? std::string("locked") : g.error().message();
}

// Takes the lock first so that both spawned coroutines have to queue, in the order they are
// spawned. The strings and the signal belong to the test body, because the completion handlers may
// write after this coroutine has returned.
asio::awaitable<void> mutex_race(AsyncMutex& m, asio::cancellation_signal& cancel_first,
                                 std::string& first, std::string& second) {
  auto ex = co_await asio::this_coro::executor;
  auto held = co_await m.lock();
  asio::co_spawn(ex, lock_outcome(m),
                 asio::bind_cancellation_slot(cancel_first.slot(),
                                              [&](std::exception_ptr, std::string s) { first = s; }));
  // Bound to no cancellation slot, so the emit below reaches the first waiter alone.
  asio::co_spawn(ex, lock_outcome(m), [&](std::exception_ptr, std::string s) { second = s; });
  co_await settle();
  held->unlock();                                       // handed to the first waiter...
  cancel_first.emit(asio::cancellation_type::terminal);  // ...which is cancelled before it runs
}

TEST(Handoff, MutexHandedToACancelledWaiterGoesToTheNext) {
  asio::io_context ctx;
  AsyncMutex m;
  asio::cancellation_signal cancel_first;
  std::string first, second;
  run_to_end(ctx, mutex_race(m, cancel_first, first, second));
  EXPECT_EQ(first, std::error_code(asio::error::operation_aborted).message());
  EXPECT_EQ(second, "locked");
  // The mutex must end up free: a handover lost with the cancelled waiter would leave it locked
  // with no owner.
  EXPECT_TRUE(m.try_lock().has_value());
}

asio::awaitable<std::string> notify_outcome(Notify& n) {
  auto r = co_await n.wait();
  co_return r ? std::string("woken") : std::string("aborted");
}

asio::awaitable<void> notify_race(Notify& n, asio::cancellation_signal& cancel_first,
                                  std::string& first, std::string& second) {
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, notify_outcome(n),
                 asio::bind_cancellation_slot(cancel_first.slot(),
                                              [&](std::exception_ptr, std::string s) { first = s; }));
  asio::co_spawn(ex, notify_outcome(n), [&](std::exception_ptr, std::string s) { second = s; });
  co_await settle();
  // One notification for two waiters: if the second reports woken, it can only have received the
  // one the cancelled waiter gave up. No co_await separates this call from the emit, so the first
  // waiter gets no turn from this coroutine in between.
  n.notify_one();
  cancel_first.emit(asio::cancellation_type::terminal);
}

TEST(Handoff, NotificationTakenByACancelledWaiterIsPassedOn) {
  asio::io_context ctx;
  Notify n;
  asio::cancellation_signal cancel_first;
  std::string first, second;
  run_to_end(ctx, notify_race(n, cancel_first, first, second));
  EXPECT_EQ(first, "aborted");
  EXPECT_EQ(second, "woken");
}

// Gives the value as text or the error's message, so a single string shows whether the wait took
// the 42 or was cancelled.
asio::awaitable<std::string> recv_outcome(BroadcastReceiver<int>& rx) {
  auto r = co_await rx.recv();
  co_return r ? std::to_string(*r) : r.error().message();
}

// With a single receiver there is no next waiter to pass the value to, so it has to stay readable
// through the same receiver.
asio::awaitable<void> broadcast_race(Broadcast<int>& tx, BroadcastReceiver<int>& rx,
                                     asio::cancellation_signal& cancel, std::string& outcome) {
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, recv_outcome(rx),
                 asio::bind_cancellation_slot(cancel.slot(),
                                              [&](std::exception_ptr, std::string s) { outcome = s; }));
  co_await settle();
  tx.send(42);
  cancel.emit(asio::cancellation_type::terminal);
}

TEST(Handoff, ValueAnnouncedToACancelledReceiverStaysForItsNextRecv) {
  asio::io_context ctx;
  Broadcast<int> tx(4);
  // Subscribed before the race begins, and kept here so that it outlives the cancelled wait and
  // can be read again.
  auto rx = tx.subscribe();
  asio::cancellation_signal cancel;
  std::string outcome;
  run_to_end(ctx, broadcast_race(tx, rx, cancel, outcome));
  EXPECT_EQ(outcome, "operation cancelled");
  // Together with the outcome above, this shows that the cancelled recv neither returned the 42
  // nor used it up.
  EXPECT_EQ(rx.try_recv(), BroadcastResult<int>(42));
}

}  // namespace handoff_test
}  // namespace zv::core
