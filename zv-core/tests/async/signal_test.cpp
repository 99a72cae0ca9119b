#include <zv/core/async.hpp>
#include <zv/core/async_broadcast.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/async_sync.hpp>
#include <zv/core/runtime_loop.hpp>

#include <csignal>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>


namespace zv::core {
namespace signal_test {

using namespace std::chrono_literals;

// Keeps SIGINT owned by Asio for the whole test, so a raise() that lands between two waits is
// queued instead of ending the test program.
struct SigintOwned : ::testing::Test {
  asio::io_context guard_ctx;
  asio::signal_set guard{guard_ctx, SIGINT};
};

asio::awaitable<bool> ctrl_c_after_raise() {
  auto ex = co_await asio::this_coro::executor;
  // Raise once the wait is installed: ctrl_c() adds its listener before it first suspends.
  asio::post(ex, [] { std::raise(SIGINT); });
  auto r = co_await ctrl_c();
  co_return r.has_value();
}

TEST_F(SigintOwned, CtrlCCompletesOnSigint) {
  asio::io_context ctx;
  EXPECT_TRUE(run_to_end(ctx, ctrl_c_after_raise()));
}

enum class CmdError { cancelled, closed };

// A command that waits for an event until Ctrl+C cancels it, then cleans up by awaiting (the
// way a command unsubscribes) and returns its cancelled error.
asio::awaitable<std::expected<int, CmdError>> command(BroadcastReceiver<int>& rx, Notify& started,
                                                      AsyncMutex& cleanup_lock, bool& cleaned) {
  started.notify_one();
  auto r = co_await rx.recv();
  if (r) co_return *r;
  if (r.error().kind != BroadcastError::Kind::cancelled) co_return std::unexpected(CmdError::closed);
  auto g = co_await cleanup_lock.lock();  // awaiting after the cancellation still works
  cleaned = g.has_value();
  co_return std::unexpected(CmdError::cancelled);
}

asio::awaitable<std::expected<int, CmdError>> interrupted(BroadcastReceiver<int>& rx,
                                                          AsyncMutex& lock, bool& cleaned) {
  Notify started;
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(
      ex,
      [](Notify& s) -> asio::awaitable<void> {
        auto w = co_await s.wait();
        EXPECT_TRUE(w.has_value());
        std::raise(SIGINT);
      }(started),
      [](std::exception_ptr e) { EXPECT_FALSE(e); });
  co_return co_await cancel_on_ctrl_c(command(rx, started, lock, cleaned));
}

TEST_F(SigintOwned, CtrlCCancelsTheCommandWhichCleansUpAndReturns) {
  asio::io_context ctx;
  Broadcast<int> tx(4);
  auto rx = tx.subscribe();
  AsyncMutex lock;
  bool cleaned = false;
  auto r = run_to_end(ctx, interrupted(rx, lock, cleaned));
  EXPECT_EQ(r, (std::expected<int, CmdError>(std::unexpected(CmdError::cancelled))));
  EXPECT_TRUE(cleaned);
  // The receiver survived the cancelled wait.
  tx.send(5);
  EXPECT_EQ(rx.try_recv(), BroadcastResult<int>(5));
}

asio::awaitable<int> quick_command() { co_return 7; }

TEST_F(SigintOwned, CommandThatFinishesFirstStopsListening) {
  asio::io_context ctx;
  EXPECT_EQ(run_to_end(ctx, cancel_on_ctrl_c(quick_command())), 7);
}

asio::awaitable<int> runtime_main() {
  auto r = co_await run_blocking([] { return 40; });
  co_return r.value_or(0) + 2;
}

asio::awaitable<int> runtime_throws() {
  co_await run_blocking([] {});
  throw std::logic_error("broken");
}

TEST(Runtime, ReturnsTheValueOfMainAndRethrowsItsException) {
  EXPECT_EQ(run_runtime(runtime_main(), 3), 42);
  EXPECT_THROW(run_runtime(runtime_throws(), 2), std::logic_error);
}

asio::awaitable<int> main_leaving_a_waiter(std::shared_ptr<NotifyAll> never) {
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(
      ex,
      [](std::shared_ptr<NotifyAll> n) -> asio::awaitable<void> { co_await n->wait(); }(never),
      [](std::exception_ptr) {});
  co_return 3;
}

TEST(Runtime, EndsWhenMainEndsEvenWithTasksStillWaiting) {
  auto never = std::make_shared<NotifyAll>();
  EXPECT_EQ(run_runtime(main_leaving_a_waiter(never), 2), 3);
  never->notify_waiters();  // the abandoned waiter's resumption is dropped with the loop
}

}  // namespace signal_test
}  // namespace zv::core

namespace zv::core {
namespace signal_test {

// A `main` that runs for a while gets the whole pool: once the workers have started, a task
// on another strand runs while `main` blocks its own thread for it.
asio::awaitable<int> main_blocking_its_thread_later() {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer pause(ex, std::chrono::milliseconds(20));
  co_await pause.async_wait(asio::use_awaitable);
  auto& io = static_cast<asio::io_context&>(ex.context());
  auto answer = std::make_shared<std::promise<int>>();
  std::future<int> got = answer->get_future();
  asio::post(asio::make_strand(io), [answer] { answer->set_value(9); });
  co_return got.get();
}

TEST(Runtime, WorkersStartAMomentAfterMain) {
  EXPECT_EQ(run_runtime(main_blocking_its_thread_later(), 2), 9);
}

// Kept to one thread, every handler of the loop (the task's own steps and those of other strands)
// runs on the same thread once the others have stood aside; when the scope ends, the pool is
// back: a task on another strand runs while `main` blocks its own thread for it.
asio::awaitable<int> main_kept_to_one_thread() {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer pause(ex, std::chrono::milliseconds(20));
  co_await pause.async_wait(asio::use_awaitable);
  auto& io = static_cast<asio::io_context&>(ex.context());
  std::vector<std::thread::id> ran;
  {
    const auto one = keep_loop_to_one_thread(ex);
    auto done = std::make_shared<Notify>();
    for (int round = 0; round < 300; ++round) {
      asio::post(asio::make_strand(io), [&ran, done] {
        ran.push_back(std::this_thread::get_id());
        done->notify_one();
      });
      auto woke = co_await done->wait();
      EXPECT_TRUE(woke.has_value());
      ran.push_back(std::this_thread::get_id());
    }
  }
  // The first rounds may still meet a thread that had not yet reached its turn to stand aside.
  const std::set<std::thread::id> late(ran.begin() + 100, ran.end());
  EXPECT_EQ(late.size(), 1u);
  auto answer = std::make_shared<std::promise<int>>();
  std::future<int> got = answer->get_future();
  asio::post(asio::make_strand(io), [answer] { answer->set_value(9); });
  co_return got.get();
}

TEST(Runtime, KeptToOneThreadItRunsOnOneAndGetsItsPoolBackAfter) {
  EXPECT_EQ(run_runtime(main_kept_to_one_thread(), 3), 9);
}

// A task that keeps the loop to one thread from the start (before the workers start) and is
// abandoned with it: the workers, sent aside as they start, come back when `main` ends.
asio::awaitable<int> main_leaving_the_loop_kept_to_one_thread(std::shared_ptr<NotifyAll> never) {
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(
      ex,
      [](std::shared_ptr<NotifyAll> n) -> asio::awaitable<void> {
        const auto ex = co_await asio::this_coro::executor;
        const auto one = keep_loop_to_one_thread(ex);
        co_await n->wait();
      }(never),
      [](std::exception_ptr) {});
  asio::steady_timer pause(ex, std::chrono::milliseconds(20));
  co_await pause.async_wait(asio::use_awaitable);
  co_return 5;
}

TEST(Runtime, EndsWhileATaskKeepsItToOneThread) {
  auto never = std::make_shared<NotifyAll>();
  EXPECT_EQ(run_runtime(main_leaving_the_loop_kept_to_one_thread(never), 3), 5);
  never->notify_waiters();  // the abandoned task's resumption is dropped with the loop
}

}  // namespace signal_test
}  // namespace zv::core

namespace zv::core {
namespace signal_test {

// The three signals stay Asio's for the whole test, so one that lands outside every listener of
// a case is queued in this set instead of ending the test program.
struct StopSignalsOwned : ::testing::Test {
  asio::io_context guard_ctx;
  asio::signal_set guard{guard_ctx, SIGINT, SIGTERM, SIGHUP};
};

// What a command does with a signal: how it waits, and what it returns afterwards.
enum class Waits {
  for_nothing,        // a plain wait, as a scan or a connection waits on BlueZ
  for_ctrl_c_itself,  // cancel_on_ctrl_c, as `ble monitor` stops on Ctrl+C with its own status
  for_stop_request,   // stop_request, as a daemon in the foreground stops on all three
};

struct Seen {
  bool cleaned = false;  // the command awaited its clean-up after the cancellation
  bool ended = false;    // the command's coroutine returned
};

asio::awaitable<int> waiting_command(Waits how, std::shared_ptr<Notify> started, std::shared_ptr<Notify> never,
                                     std::shared_ptr<Seen> seen) {
  started->notify_one();
  int status = 0;
  switch (how) {
    case Waits::for_nothing:
      (void)co_await never->wait();
      break;
    case Waits::for_ctrl_c_itself: {
      auto wait = [](std::shared_ptr<Notify> n) -> asio::awaitable<int> {
        (void)co_await n->wait();
        co_return 7;
      };
      status = co_await cancel_on_ctrl_c(wait(never));
      break;
    }
    case Waits::for_stop_request:
      (void)co_await stop_request();
      status = 5;
      break;
  }
  AsyncMutex lock;
  auto g = co_await lock.lock();
  seen->cleaned = g.has_value();
  seen->ended = true;
  co_return status;
}

// Runs the command under stop_on_signals and raises `signals` one by one once it waits; notes
// whether the command had ended when stop_on_signals returned.
asio::awaitable<int> signalled(Waits how, std::vector<int> signals, std::chrono::milliseconds clean_up,
                               std::shared_ptr<Seen> seen, bool& ended_first) {
  auto ex = co_await asio::this_coro::executor;
  auto started = std::make_shared<Notify>();
  auto never = std::make_shared<Notify>();
  asio::co_spawn(
      ex,
      [](std::shared_ptr<Notify> s, std::vector<int> raise) -> asio::awaitable<void> {
        (void)co_await s->wait();
        for (int n : raise) std::raise(n);
      }(started, std::move(signals)),
      [](std::exception_ptr e) { EXPECT_FALSE(e); });
  const int status = co_await stop_on_signals(waiting_command(how, started, never, seen), clean_up);
  ended_first = seen->ended;
  // A command given up on is let go, so that the loop can run out.
  never->notify_one();
  never->notify_one();
  co_return status;
}

TEST_F(StopSignalsOwned, ASignalNoListenerTakesCancelsTheCommandAndGivesItsNumber) {
  struct Case {
    const char* why;
    Waits how;
    std::vector<int> signals;
    std::chrono::milliseconds clean_up;
    int status;
    bool ended_first;  // stop_on_signals returned after the command had cleaned up and ended
  };
  using std::chrono::milliseconds;
  const milliseconds long_enough = std::chrono::hours(1);  // never what ends a case
  const Case cases[] = {
      {"Ctrl+C during a plain wait: a shell's 130", Waits::for_nothing, {SIGINT}, long_enough, 130, true},
      {"SIGTERM during a plain wait: 143", Waits::for_nothing, {SIGTERM}, long_enough, 143, true},
      {"SIGHUP during a plain wait: 129", Waits::for_nothing, {SIGHUP}, long_enough, 129, true},
      {"Ctrl+C goes to the command that listens for it, which keeps its status", Waits::for_ctrl_c_itself,
       {SIGINT}, long_enough, 7, true},
      {"SIGTERM is not the Ctrl+C the command listens for", Waits::for_ctrl_c_itself, {SIGTERM}, long_enough, 143,
       true},
      {"a stop request takes all three", Waits::for_stop_request, {SIGHUP}, long_enough, 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    asio::io_context ctx;
    auto seen = std::make_shared<Seen>();
    bool ended_first = false;
    EXPECT_EQ(run_to_end(ctx, signalled(c.how, c.signals, c.clean_up, seen, ended_first)), c.status);
    EXPECT_EQ(ended_first, c.ended_first);
    EXPECT_TRUE(seen->ended && seen->cleaned) << "the command ran its clean-up to its end";
  }
}

TEST_F(StopSignalsOwned, ACommandThatEndsByItselfKeepsItsStatus) {
  asio::io_context ctx;
  EXPECT_EQ(run_to_end(ctx, stop_on_signals(quick_command(), std::chrono::milliseconds(20))), 7);
}

}  // namespace signal_test
}  // namespace zv::core
