// A command's stop as a state: every wait of the command ends once it is stopped, the one that
// was pending at the signal and every one that begins afterwards, on whatever coroutine it
// runs (a child of `||`, a spawned task, a blocking job's waiter), and none of them throws.
#include <zv/core/async.hpp>
#include <zv/core/async_broadcast.hpp>
#include <zv/core/async_channel.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/async_stop.hpp>
#include <zv/core/async_sync.hpp>
#include <zv/core/standard_streams.hpp>

#include <csignal>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

namespace zv::core {
namespace stop_test {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// The three signals stay Asio's around each case, so that one raised outside a command is
// queued there instead of ending the test program.
struct SignalsOwned : ::testing::Test {
  asio::io_context guard_ctx;
  asio::signal_set guard{guard_ctx, SIGINT, SIGTERM, SIGHUP};
};

// What a wait is, of each kind a command uses; all of them wait for something that never comes.
enum class Wait {
  notify,
  notify_all,
  mutex,
  broadcast,
  channel,
  race_of_two,  // `||` of two waits, each on a fresh coroutine
  sleep,
  with_timeout,  // bounding an Asio timer, which knows nothing of the stop
  run_blocking,
  spawned_task,  // a task the command spawned on its own executor
};

enum class WaitError { timed_out, cancelled };

struct Never {
  Notify notify;
  NotifyAll notify_all;
  AsyncMutex mutex;
  std::optional<AsyncMutex::Guard> held = mutex.try_lock();
  Broadcast<int> tx{4};
  BroadcastReceiver<int> rx = tx.subscribe();
  std::pair<ChannelSender<int>, ChannelReceiver<int>> channel = make_channel<int>();
  std::promise<void> job_released;
  std::shared_future<void> job_gate = job_released.get_future().share();
  Notify task_done;
  bool task_stopped = false;  // the spawned task's own wait ended as stopped

  // Lets everything go, so that a case that failed still ends.
  void release() {
    notify.notify_one();
    notify_all.notify_waiters();
    held.reset();
    tx.send(1);
    (void)channel.first.send(1);
    job_released.set_value();
  }
};

asio::awaitable<std::expected<void, WaitError>> timer_wait(std::chrono::hours h) {
  asio::steady_timer t(co_await asio::this_coro::executor, h);
  auto [ec] = co_await t.async_wait(use_nothrow);
  if (ec) co_return std::unexpected(WaitError::cancelled);
  co_return std::expected<void, WaitError>{};
}

asio::awaitable<void> spawned(std::shared_ptr<Never> never) {
  auto r = co_await never->notify.wait();
  never->task_stopped = !r;
  never->task_done.notify_one();
}

// Whether the wait ended as a stopped wait does: early, with its cancelled value.
asio::awaitable<bool> wait_once(Wait what, std::shared_ptr<Never> never) {
  switch (what) {
    case Wait::notify: {
      auto r = co_await never->notify.wait();
      co_return !r;
    }
    case Wait::notify_all: {
      auto r = co_await never->notify_all.wait();
      co_return !r;
    }
    case Wait::mutex: {
      auto g = co_await never->mutex.lock();
      co_return !g;
    }
    case Wait::broadcast: {
      auto r = co_await never->rx.recv();
      co_return !r && r.error().kind == BroadcastError::Kind::cancelled;
    }
    case Wait::channel: {
      auto r = co_await never->channel.second.recv();
      co_return !r && r.error() == ChannelError::cancelled;
    }
    case Wait::race_of_two: {
      auto r = co_await (never->notify.wait() || never->notify_all.wait());
      co_return r.index() == 0 ? !std::get<0>(r) : !std::get<1>(r);
    }
    case Wait::sleep: {
      const auto before = std::chrono::steady_clock::now();
      co_await sleep_for(1h);
      co_return std::chrono::steady_clock::now() - before < 1h;
    }
    case Wait::with_timeout: {
      auto r = co_await with_timeout(timer_wait(1h), 1h, WaitError::timed_out, WaitError::cancelled);
      co_return !r && r.error() == WaitError::cancelled;
    }
    case Wait::run_blocking: {
      auto job = [gate = never->job_gate] { gate.wait(); };
      auto r = co_await run_blocking(std::move(job));
      co_return !r && r.error().kind == JoinError::Kind::cancelled;
    }
    case Wait::spawned_task: {
      asio::co_spawn(co_await asio::this_coro::executor, spawned(never), asio::detached);
      (void)co_await never->task_done.wait();
      co_return true;
    }
  }
  co_return false;
}

struct Seen {
  bool stopped_wait = false;  // the tested wait ended as stopped
  bool ended = false;         // the command ran to its end
};

// A command that waits (first for something else, when the tested wait is to begin after the
// signal), then returns 0.
asio::awaitable<int> command(Wait what, bool after_the_signal, std::shared_ptr<Never> never,
                             std::shared_ptr<Notify> waiting, std::shared_ptr<Seen> seen) {
  waiting->notify_one();
  if (after_the_signal) (void)co_await never->notify_all.wait();
  seen->stopped_wait = co_await wait_once(what, never);
  seen->ended = true;
  co_return 0;
}

asio::awaitable<int> signalled(Wait what, bool after_the_signal, std::shared_ptr<Never> never,
                               std::shared_ptr<Seen> seen, bool& ended_first) {
  auto ex = co_await asio::this_coro::executor;
  auto waiting = std::make_shared<Notify>();
  asio::co_spawn(
      ex,
      [](std::shared_ptr<Notify> w) -> asio::awaitable<void> {
        (void)co_await w->wait();
        std::raise(SIGTERM);
      }(waiting),
      asio::detached);
  // Long enough never to be what ends a case whose command ends by itself.
  const int status = co_await stop_on_signals(command(what, after_the_signal, never, waiting, seen), 2s);
  ended_first = seen->ended;
  never->release();
  co_return status;
}

TEST_F(SignalsOwned, EveryWaitOfAStoppedCommandEndsWhetherPendingAtTheSignalOrBegunAfterIt) {
  struct Case {
    const char* why;
    Wait what;
  };
  const Case cases[] = {
      {"a Notify", Wait::notify},
      {"a NotifyAll", Wait::notify_all},
      {"a lock held elsewhere", Wait::mutex},
      {"a broadcast receive", Wait::broadcast},
      {"a channel receive", Wait::channel},
      {"`||` of two waits, each on a child coroutine", Wait::race_of_two},
      {"a sleep of an hour", Wait::sleep},
      {"with_timeout around a timer that knows nothing of the stop", Wait::with_timeout},
      {"a blocking job's result", Wait::run_blocking},
      {"a task spawned on the command's executor", Wait::spawned_task},
  };
  for (const auto& c : cases) {
    for (const bool after : {false, true}) {
      SCOPED_TRACE(std::string(c.why) + (after ? ", begun after the signal" : ", pending at the signal"));
      asio::io_context ctx;
      auto never = std::make_shared<Never>();
      auto seen = std::make_shared<Seen>();
      bool ended_first = false;
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(run_to_end(ctx, signalled(c.what, after, never, seen, ended_first)), 143);
      EXPECT_TRUE(ended_first) << "the command ended by itself, not given up on";
      EXPECT_TRUE(seen->stopped_wait);
      if (c.what == Wait::spawned_task) {
        EXPECT_TRUE(never->task_stopped);
      }
      EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The watchdog: it runs on no strand of the loop, so a command that blocks its thread cannot
// hold the signal back.

struct Left {
  std::mutex m;
  std::condition_variable cv;
  std::optional<int> status;
  std::promise<void> unblock;
};
Left* left = nullptr;

void leave_for_test(int status) {
  {
    std::lock_guard lk(left->m);
    left->status = status;
  }
  left->cv.notify_all();
  left->unblock.set_value();
}

// Blocks the loop's only thread until the watchdog has left; then returns 0.
asio::awaitable<int> blocking_command(std::shared_future<void> unblocked) {
  std::raise(SIGINT);
  (void)unblocked.wait_for(10s);
  co_return 0;
}

asio::awaitable<int> raising_twice(std::shared_future<void> unblocked) {
  std::raise(SIGTERM);
  // The stop is the watchdog's to set: wait until it has, then signal again.
  const auto stopped = command_stop_token();
  while (!stopped.stop_requested()) std::this_thread::yield();
  std::raise(SIGINT);
  (void)unblocked.wait_for(10s);
  co_return 0;
}

TEST_F(SignalsOwned, TheWatchdogLeavesForACommandThatHasNotEnded) {
  struct Case {
    const char* why;
    asio::awaitable<int> (*command)(std::shared_future<void>);
    std::chrono::milliseconds clean_up;
    int left_with;                      // what the watchdog left with
    int status;                         // what stop_on_signals returned once the command ended
    std::chrono::milliseconds not_before;  // the watchdog's wait
  };
  const Case cases[] = {
      {"a command that blocks its thread is left after its clean-up bound; the 0 it returns later does not win",
       blocking_command, 50ms, 130, 130, 50ms},
      {"a second signal leaves at once with its own number; the command still reports the first",
       raising_twice, std::chrono::hours(1), 130, 143, 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Left l;
    left = &l;
    asio::io_context ctx;
    const auto start = std::chrono::steady_clock::now();
    const int status =
        run_to_end(ctx, stop_on_signals(c.command(l.unblock.get_future().share()), c.clean_up, leave_for_test));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(l.status.has_value());
    EXPECT_EQ(*l.status, c.left_with);
    EXPECT_EQ(status, c.status);
    EXPECT_GE(took, c.not_before);
    EXPECT_LT(took, 5s);
    left = nullptr;
  }
}

// After the command, the process releases what it holds on its way out (exit_at_once's steps):
// the signals stay its own until it ends, so a Ctrl+C then does nothing, where the default
// action would end the process before the release was done. Run in a process of its own, in
// which the signals had their default action before the command.
asio::awaitable<int> ends_at_once() { co_return 0; }

[[noreturn]] void command_then_signals() {
  asio::io_context ctx;
  const int status = run_to_end(ctx, stop_on_signals(ends_at_once(), 1s));
  // A default action would end the process here, inside raise().
  for (int n : {SIGINT, SIGTERM, SIGHUP}) std::raise(n);
  std::_Exit(status == 0 ? 7 : 1);
}

TEST(StopOnSignalsDeathTest, TheSignalsStayTheProcesssOwnAfterTheCommandUntilItEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(command_then_signals(), ::testing::ExitedWithCode(7), "");
}

// A signal at the very start: raised the moment stop_on_signals has taken the signals (the first
// the handler can take), it stops the command as any later one does, and the mute it brings ends
// with the command.
int raised_at_start = 0;

asio::awaitable<int> waits_for_its_stop(bool& stopped) {
  // Long only so that a lost signal fails the case instead of holding the run.
  co_await sleep_for(10s);
  stopped = command_stop_signal() != 0;
  co_return 0;
}

TEST_F(SignalsOwned, ASignalTheMomentTheSignalsAreTakenStopsTheCommand) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    raised_at_start = sig;
    detail::signals_taken_hook = [] { std::raise(raised_at_start); };
    asio::io_context ctx;
    bool stopped = false;
    const int status = run_to_end(ctx, stop_on_signals(waits_for_its_stop(stopped), 1h));
    detail::signals_taken_hook = nullptr;
    EXPECT_EQ(status, 128 + sig);
    EXPECT_TRUE(stopped) << "the command's wait ended at its stop";
    EXPECT_FALSE(output_muted()) << "no mute outlives the command";
  }
}

// Between two commands of one process (where the signals had their default action, so the
// handler stays): a signal then does nothing, and mutes nothing of the next command, which runs
// to its own status.
asio::awaitable<int> says_whether_muted() { co_return output_muted() ? 1 : 0; }

[[noreturn]] void two_commands_and_a_signal_between() {
  asio::io_context ctx;
  int status = run_to_end(ctx, stop_on_signals(ends_at_once(), 1s));
  std::raise(SIGTERM);
  if (status == 0) status = run_to_end(ctx, stop_on_signals(says_whether_muted(), 1s));
  std::_Exit(status == 0 && !output_muted() ? 7 : 1);
}

TEST(StopOnSignalsDeathTest, ASignalBetweenTwoCommandsMutesNeither) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(two_commands_and_a_signal_between(), ::testing::ExitedWithCode(7), "");
}

// A signal that the process was started with ignored (nohup, a shell's background job) stays
// ignored, during the command and after it; the others still stop the command.
asio::awaitable<int> raises(int sig) {
  std::raise(sig);
  co_return 0;
}

[[noreturn]] void started_with_one_ignored(int ignored) {
  std::signal(ignored, SIG_IGN);
  asio::io_context ctx;
  const int own = run_to_end(ctx, stop_on_signals(raises(ignored), 1h));
  // Another signal still stops a command.
  const int other = ignored == SIGTERM ? SIGINT : SIGTERM;
  const int stopped = run_to_end(ctx, stop_on_signals(raises(other), 1h));
  std::raise(ignored);  // its default action would end the process here
  std::_Exit(own == 0 && stopped == 128 + other ? 7 : 1);
}

TEST(StopOnSignalsDeathTest, ASignalIgnoredAtTheStartStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(started_with_one_ignored(sig), ::testing::ExitedWithCode(7), "");
  }
}

// Synchronous code on a command's path (a lock wait, a credential store's call) waits through
// run_blocking_sync: the command's stop ends the wait at once, and what the job gets afterwards
// (a lock) is let go on its own thread. Outside a command a wait without a limit runs on the
// caller; a limit ends a wait too.
// What a job gets that must be let go (a lock): its promise is kept once it is destroyed.
struct Held {
  explicit Held(std::shared_ptr<std::promise<void>> p) : let_go(std::move(p)) {}
  Held(Held&& other) noexcept : let_go(std::move(other.let_go)) {}
  Held& operator=(Held&&) = delete;
  ~Held() {
    if (let_go) let_go->set_value();
  }
  std::shared_ptr<std::promise<void>> let_go;
};

struct SyncWaitSeen {
  std::optional<SyncWaitEnd> waited;  // why the wait gave no value (nothing: it got one)
  bool ran_again = false;             // a job asked for once the command was stopped ran
};

asio::awaitable<int> waits_synchronously(std::shared_future<void> release, std::shared_ptr<std::promise<void>> let_go,
                                         SyncWaitSeen& seen) {
  auto started = std::make_shared<std::promise<void>>();
  auto job = [release, started, let_go]() -> Held {
    started->set_value();
    release.wait();
    return Held(let_go);
  };
  // The signal once the job waits, from a thread of its own: the caller blocks its strand.
  std::thread signaller([began = started->get_future()] {
    began.wait();
    std::raise(SIGTERM);
  });
  auto r = run_blocking_sync(std::move(job));
  signaller.join();
  if (!r) seen.waited = r.error();
  auto again = run_blocking_sync([&seen] { seen.ran_again = true; });
  EXPECT_FALSE(again.has_value());
  co_return 0;
}

TEST_F(SignalsOwned, ASynchronousWaitEndsAtTheCommandsStopAndItsJobLetsGoWhatItGetsLater) {
  std::promise<void> release;
  auto let_go = std::make_shared<std::promise<void>>();
  auto lock_let_go = let_go->get_future();
  SyncWaitSeen seen;
  asio::io_context ctx;
  const int status =
      run_to_end(ctx, stop_on_signals(waits_synchronously(release.get_future().share(), let_go, seen), 1h));
  EXPECT_EQ(status, 143);
  EXPECT_EQ(seen.waited, SyncWaitEnd::stopped);
  EXPECT_FALSE(seen.ran_again) << "nothing begins once the command is stopped";
  // The job, given up on, gets its lock once the holder lets it go, and lets it go in turn.
  release.set_value();
  EXPECT_EQ(lock_let_go.wait_for(10s), std::future_status::ready);
}

TEST(RunBlockingSync, OutsideACommandItRunsOnTheCallerOrEndsAtItsLimit) {
  const auto caller = std::this_thread::get_id();
  auto here = run_blocking_sync([] { return std::this_thread::get_id(); });
  ASSERT_TRUE(here.has_value());
  EXPECT_EQ(*here, caller) << "no thread for a wait that nothing ends early";
  std::promise<void> never;
  auto waited = run_blocking_sync([gate = never.get_future().share()] { gate.wait(); }, 10ms);
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error(), SyncWaitEnd::limit);
  never.set_value();
  EXPECT_THROW(run_blocking_sync([]() -> int { throw std::runtime_error("broken"); }, 1h), std::runtime_error);
}

// ---------------------------------------------------------------------------------------------
// Scopes without signals: a stop requested by the test.

enum class Cmd { sent, timed_out, cancelled };

// An operation that sends before it waits, as a request to a peer does.
asio::awaitable<std::expected<void, Cmd>> send_then_wait(bool& sent, Notify& reply) {
  sent = true;
  auto r = co_await reply.wait();
  if (!r) co_return std::unexpected(Cmd::cancelled);
  co_return std::expected<void, Cmd>{};
}

asio::awaitable<void> in_a_stopped_scope(bool& sent, bool& job_ran, std::optional<std::expected<void, Cmd>>& bounded,
                                         bool& asked) {
  Notify reply;
  bounded = co_await with_timeout(send_then_wait(sent, reply), 1h, Cmd::timed_out, Cmd::cancelled);
  auto job = [&job_ran] { job_ran = true; };
  auto r = co_await run_blocking(std::move(job));
  EXPECT_FALSE(r.has_value());
  asked = co_await cancellation_requested();
}

TEST(StopScope, InAScopeStoppedAlreadyNothingBegins) {
  asio::io_context ctx;
  auto stop = std::make_shared<Stop>();
  stop->request();
  bool sent = false, job_ran = false, asked = false;
  std::optional<std::expected<void, Cmd>> bounded;
  run_to_end(ctx, run_in_scope(stop, in_a_stopped_scope(sent, job_ran, bounded, asked)));
  EXPECT_FALSE(sent) << "a request bounded in a stopped scope is never sent";
  EXPECT_FALSE(job_ran);
  ASSERT_TRUE(bounded.has_value());
  EXPECT_EQ(*bounded, (std::expected<void, Cmd>(std::unexpected(Cmd::cancelled))));
  EXPECT_TRUE(asked);
}

// A blocking job that takes a stop (a terminal read) is stopped the moment nobody waits for it
// any more, whether its scope was stopped or its wait lost a race, and ends then instead of
// running on unobserved.
asio::awaitable<void> job_that_takes_its_stop(std::shared_ptr<Stop> stop, bool by_timeout,
                                              std::shared_ptr<std::promise<bool>> ended) {
  auto job = [ended](std::stop_token own) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lk(m);
    (void)cv.wait(lk, own, [] { return false; });
    ended->set_value(own.stop_requested());
    return 0;
  };
  if (by_timeout) {
    auto raced = run_blocking(std::move(job));
    auto r = co_await timeout_or_none(std::move(raced), 10ms);
    EXPECT_FALSE(r.has_value());
  } else {
    asio::post(co_await asio::this_coro::executor, [stop] { stop->request(SIGINT); });
    auto r = co_await run_blocking(std::move(job));
    EXPECT_FALSE(r.has_value());
  }
}

TEST(StopScope, AJobThatTakesTheStopEndsWhenNobodyWaitsForIt) {
  for (const bool by_timeout : {false, true}) {
    SCOPED_TRACE(by_timeout ? "its wait lost a race" : "its scope was stopped");
    asio::io_context ctx;
    auto stop = std::make_shared<Stop>();
    auto ended = std::make_shared<std::promise<bool>>();
    auto by_its_stop = ended->get_future();
    run_to_end(ctx, run_in_scope(stop, job_that_takes_its_stop(stop, by_timeout, ended)));
    ASSERT_EQ(by_its_stop.wait_for(10s), std::future_status::ready) << "the job still runs";
    EXPECT_TRUE(by_its_stop.get());
  }
}

// An operation that, once its wait is ended, awaits once more with the throwing token (its own
// clean-up, say): the abort that this throws in its fresh coroutine must not leave the bound as
// an exception, in either form of with_timeout, when the scope was stopped.
asio::awaitable<std::expected<void, WaitError>> waits_again_after_its_end() {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer t(ex, std::chrono::hours(1));
  (void)co_await t.async_wait(use_nothrow);
  co_await asio::post(ex, asio::use_awaitable);
  co_return std::expected<void, WaitError>{};
}

asio::awaitable<void> bounded_then_stopped(std::shared_ptr<Stop> stop, std::vector<std::string>& log) {
  auto ex = co_await asio::this_coro::executor;
  asio::post(ex, [stop] { stop->request(SIGINT); });
  auto three = co_await with_timeout(waits_again_after_its_end(), 1h, WaitError::timed_out);
  log.push_back(three ? "value" : three.error() == WaitError::timed_out ? "timed_out" : "cancelled");
}

TEST(StopScope, AStopNeverLeavesABoundAsAnException) {
  asio::io_context ctx;
  auto stop = std::make_shared<Stop>();
  std::vector<std::string> log;
  EXPECT_NO_THROW(run_to_end(ctx, run_in_scope(stop, bounded_then_stopped(stop, log))));
  EXPECT_EQ(log, (std::vector<std::string>{"timed_out"}));
}

asio::awaitable<void> nested(std::shared_ptr<Stop> outer, std::vector<std::string>& log) {
  Notify never;
  auto inner = co_await inner_stop();
  // The inner scope alone: stopped from outside while its wait is pending, it ends; the outer
  // scope runs on.
  asio::post(co_await asio::this_coro::executor, [inner] { inner->request(SIGINT); });
  auto first = co_await run_in_scope(inner, never.wait());
  log.push_back(first ? "inner woken" : "inner stopped");
  const bool outer_stopped = co_await cancellation_requested();
  log.push_back(outer_stopped ? "outer stopped" : "outer runs");
  // The outer scope's stop reaches a scope made inside it, with its signal.
  auto second = co_await inner_stop();
  outer->request(SIGHUP);
  auto r = co_await run_in_scope(second, never.wait());
  log.push_back(r ? "second woken" : "second stopped by " + std::to_string(second->signal()));
}

TEST(StopScope, AnInnerScopeStopsAloneAndWithItsOuterScope) {
  asio::io_context ctx;
  auto outer = std::make_shared<Stop>();
  std::vector<std::string> log;
  run_to_end(ctx, run_in_scope(outer, nested(outer, log)));
  EXPECT_EQ(log, (std::vector<std::string>{"inner stopped", "outer runs", "second stopped by 1"}));
}

// A task spawned out of the scope on purpose: no stop reaches it.
asio::awaitable<void> shielded(std::shared_ptr<Stop> stop, bool& task_woken) {
  auto done = std::make_shared<Notify>();
  auto go = std::make_shared<Notify>();
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(
      out_of_scope(ex),
      [](std::shared_ptr<Notify> go, std::shared_ptr<Notify> done, bool& woken) -> asio::awaitable<void> {
        auto r = co_await go->wait();
        woken = r.has_value();
        done->notify_one();
      }(go, done, task_woken),
      asio::detached);
  stop->request();
  go->notify_one();
}

TEST(StopScope, ATaskSpawnedOutOfTheScopeIsNotStopped) {
  asio::io_context ctx;
  auto stop = std::make_shared<Stop>();
  bool woken = false;
  run_to_end(ctx, run_in_scope(stop, shielded(stop, woken)));
  EXPECT_TRUE(woken);
}

// The executor a scope's coroutines run on keeps every property of the one it wraps, whichever
// form a wait asks for, and carries the scope's stop in each.
TEST(StopScope, EachFormOfAScopesExecutorKeepsItsPropertiesAndItsStop) {
  namespace ep = asio::execution;
  asio::io_context ctx;
  auto stop = std::make_shared<Stop>();
  const asio::any_io_executor ex = in_scope(asio::make_strand(ctx), stop);
  struct Form {
    const char* name;
    asio::any_io_executor ex;
    bool never, continuation, tracked;
  };
  const std::vector<Form> forms{
      {"as made", ex, false, false, false},
      {"never blocking", asio::require(ex, ep::blocking.never), true, false, false},
      {"possibly blocking again", asio::prefer(asio::require(ex, ep::blocking.never), ep::blocking.possibly), false,
       false, false},
      {"a continuation", asio::prefer(ex, ep::relationship.continuation), false, true, false},
      {"a fork again", asio::prefer(asio::prefer(ex, ep::relationship.continuation), ep::relationship.fork), false,
       false, false},
      {"keeping work", asio::prefer(ex, ep::outstanding_work.tracked), false, false, true},
      {"keeping none again", asio::prefer(asio::prefer(ex, ep::outstanding_work.tracked), ep::outstanding_work.untracked),
       false, false, false},
      {"all at once", asio::prefer(asio::require(ex, ep::blocking.never), ep::relationship.continuation,
                                   ep::outstanding_work.tracked),
       true, true, true},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    const asio::any_io_executor copy = f.ex;
    EXPECT_EQ(stop_of(copy), stop.get());
    EXPECT_EQ(asio::query(copy, ep::blocking) == ep::blocking.never, f.never);
    EXPECT_EQ(asio::query(copy, ep::relationship) == ep::relationship.continuation, f.continuation);
    EXPECT_EQ(asio::query(copy, ep::outstanding_work) == ep::outstanding_work.tracked, f.tracked);
    EXPECT_EQ(&asio::query(copy, ep::context), static_cast<asio::execution_context*>(&ctx));
    EXPECT_TRUE(copy == f.ex);
  }
  // A strand that a task of the scope makes for work of its own is in the scope too.
  const asio::any_io_executor own_strand = asio::make_strand(ex);
  EXPECT_EQ(stop_of(own_strand), stop.get());
  stop->request();
  EXPECT_TRUE(stopped(own_strand));
  // Out of the scope, it is the executor it wraps again: no stop.
  EXPECT_EQ(stop_of(out_of_scope(ex)), nullptr);
}

// A form that keeps work keeps the loop running, as long as a copy of it lives, and no longer;
// one that never blocks runs nothing inline, where one that may block runs inline on its strand.
TEST(StopScope, AScopesExecutorKeepsWorkAndBlocksAsItsFormSays) {
  namespace ep = asio::execution;
  asio::io_context ctx;
  const asio::any_io_executor ex = in_scope(asio::make_strand(ctx), std::make_shared<Stop>());
  std::optional<asio::any_io_executor> keeping = asio::prefer(ex, ep::outstanding_work.tracked);
  auto copy = std::make_optional(*keeping);
  ctx.poll();
  EXPECT_FALSE(ctx.stopped()) << "two copies keep work";
  keeping.reset();
  ctx.poll();
  EXPECT_FALSE(ctx.stopped()) << "one copy keeps work";
  copy.reset();
  ctx.poll();
  EXPECT_TRUE(ctx.stopped()) << "no copy keeps work any longer";

  ctx.restart();
  std::vector<std::string> order;
  asio::post(ex, [&] {
    asio::require(ex, ep::blocking.never).execute([&] { order.push_back("never blocking"); });
    asio::prefer(ex, ep::blocking.possibly).execute([&] { order.push_back("possibly blocking"); });
    order.push_back("the handler's end");
  });
  ctx.run();
  EXPECT_EQ(order, (std::vector<std::string>{"possibly blocking", "the handler's end", "never blocking"}));
}

// ---------------------------------------------------------------------------------------------
// A session line: Ctrl+C stops the line, not the command; what the line prints after it is muted.

asio::awaitable<int> line(std::vector<bool>& muted) {
  Notify never;
  muted.push_back(output_muted());
  std::raise(SIGINT);
  (void)co_await never.wait();
  muted.push_back(output_muted());
  co_return 5;
}

asio::awaitable<int> quick_line() { co_return 4; }

asio::awaitable<int> session(std::vector<bool>& muted, std::optional<int>& quick_value,
                             std::optional<int>& line_value) {
  // A line that ends by itself gives its value: its scope was never stopped.
  auto quick = co_await LineScope::open();
  quick_value = co_await quick.run(quick_line());
  auto scope = co_await LineScope::open();
  line_value = co_await scope.run(line(muted));
  muted.push_back(output_muted());
  const bool stopped = co_await cancellation_requested();
  co_return stopped ? 1 : 0;
}

TEST_F(SignalsOwned, CtrlCStopsTheSessionLineAloneAndMutesIt) {
  asio::io_context ctx;
  std::vector<bool> muted;
  std::optional<int> quick_value, line_value;
  EXPECT_EQ(run_to_end(ctx, stop_on_signals(session(muted, quick_value, line_value), 1h)), 0);
  EXPECT_EQ(quick_value, 4);
  EXPECT_FALSE(line_value.has_value());
  EXPECT_EQ(muted, (std::vector<bool>{false, true, false}));
}

}  // namespace stop_test
}  // namespace zv::core
