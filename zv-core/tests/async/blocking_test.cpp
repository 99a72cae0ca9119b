/*
 * Exercises run_blocking, which runs a callable away from the event loop and hands its result to
 * the awaiting coroutine. Each test drives a small coroutine to its end on its own io_context and
 * checks what came back: a value, a thrown exception, or a timeout that leaves the job running.
 * State that a job may touch after its caller has gone is held by shared_ptr and is atomic, since
 * it crosses threads.
 */
#include <zv/core/async.hpp>
#include <zv/core/async_sync.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>


namespace zv::core {
namespace blocking_test {

using namespace std::chrono_literals;

struct Where {
  std::thread::id job_thread;
  std::thread::id before;
  std::thread::id after;
  bool back_on_strand = false;
  int value = 0;
};

asio::awaitable<Where> run_and_observe() {
  Where w;
  w.before = std::this_thread::get_id();
  // The job writes into this coroutine's frame, so the frame has to stay alive until the job ends;
  // nothing here cancels the wait. A reference capture needs no destruction, so this lambda can be
  // created inside the co_await.
  auto r = co_await run_blocking([&w] {
    w.job_thread = std::this_thread::get_id();
    return 42;
  });
  w.after = std::this_thread::get_id();
  auto ex = co_await asio::this_coro::executor;
  // target() gives null for any other executor type, so this coroutine must be run on a strand
  // over an io_context.
  w.back_on_strand = ex.target<asio::strand<asio::io_context::executor_type>>()
                         ->running_in_this_thread();
  EXPECT_TRUE(r.has_value());
  // A failed job shows up as -1, which the caller's comparison with 42 rejects.
  w.value = r.value_or(-1);
  co_return w;
}

TEST(RunBlocking, RunsOffTheLoopAndResumesOnTheCallersExecutor) {
  asio::io_context ctx;
  auto w = run_to_end(ctx, run_and_observe());
  EXPECT_EQ(w.value, 42);
  EXPECT_NE(w.job_thread, w.before) << "the job must not run on the loop thread";
  EXPECT_EQ(w.after, w.before) << "single-threaded loop: resumed on the loop thread";
  EXPECT_TRUE(w.back_on_strand);
}

asio::awaitable<std::expected<void, JoinError>> void_job(std::shared_ptr<std::atomic<int>> hits) {
  // The job is named before the co_await: g++ 12 destroys a capturing lambda that is created
  // inside a co_await expression twice.
  auto job = [hits] { ++*hits; };
  co_return co_await run_blocking(std::move(job));
}

TEST(RunBlocking, VoidJob) {
  asio::io_context ctx;
  auto hits = std::make_shared<std::atomic<int>>(0);
  auto r = run_to_end(ctx, void_job(hits));
  EXPECT_TRUE(r.has_value());
  EXPECT_EQ(*hits, 1);
}

asio::awaitable<std::expected<std::string, JoinError>> throwing_job() {
  // The return type must be written out: a body that only throws would be deduced as void, and the
  // result would no longer carry a string.
  co_return co_await run_blocking([]() -> std::string { throw std::runtime_error("disk on fire"); });
}

TEST(RunBlocking, ExceptionComesBackAsPanickedJoinError) {
  asio::io_context ctx;
  auto r = run_to_end(ctx, throwing_job());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, JoinError::Kind::panicked);
  EXPECT_EQ(r.error().what, "disk on fire");
  EXPECT_EQ(r.error().message(), "task panicked: disk on fire");
  EXPECT_THROW(std::rethrow_exception(r.error().exception), std::runtime_error);
}

enum class JobError { timed_out, cancelled };

// The job owns both flags through its captures, because on a timeout it goes on polling `release`
// after this coroutine has been given up.
asio::awaitable<std::expected<int, JobError>> slow_job(std::shared_ptr<std::atomic<bool>> release,
                                                       std::shared_ptr<std::atomic<bool>> ended) {
  auto job = [release, ended] {
    while (!*release) std::this_thread::sleep_for(1ms);
    *ended = true;
    return 1;
  };
  auto r = co_await run_blocking(std::move(job));
  if (!r) {
    EXPECT_EQ(r.error().kind, JoinError::Kind::cancelled);
    EXPECT_EQ(r.error().message(), "task was cancelled");
    co_return std::unexpected(JobError::cancelled);
  }
  co_return *r;
}

TEST(RunBlocking, TimeoutDoesNotWaitForTheJob) {
  asio::io_context ctx;
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto r = run_to_end(ctx, with_timeout(slow_job(release, ended), 10ms, JobError::timed_out));
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ(r, (std::expected<int, JobError>(std::unexpected(JobError::timed_out))));
  // This does not depend on timing: the job cannot set `ended` until `release` is set just below.
  // The loop after that waits for the job, so that it does not run on past the test.
  EXPECT_FALSE(*ended) << "the caller was resumed while the job still ran";
  *release = true;
  while (!*ended) std::this_thread::sleep_for(1ms);
}

struct Gathering {
  explicit Gathering(int n) : n(n) {}
  const int n;
  std::atomic<int> started{0};
  std::atomic<int> met{0};
  std::atomic<int> finished{0};
  Notify all_finished;
};

asio::awaitable<void> meet(std::shared_ptr<Gathering> g) {
  auto job = [g] {
    ++g->started;
    // Every job waits until all have started: only a pool that runs them all at once gets
    // past this before giving up.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (g->started < g->n && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(1ms);
    }
    // False after the ten seconds run out, so a pool that is too small makes the final count fall
    // short instead of hanging the test.
    return g->started >= g->n;
  };
  auto r = co_await run_blocking(std::move(job));
  EXPECT_TRUE(r.has_value());
  // `met` is raised before `finished`, so when the last coroutine notifies, the count that
  // many_jobs returns is complete.
  if (r && *r) ++g->met;
  if (++g->finished == g->n) g->all_finished.notify_one();
}

asio::awaitable<int> many_jobs(int n) {
  // More simultaneous jobs than processors: the pool grows instead of queueing them behind
  // each other, so jobs that wait for one another cannot deadlock.
  auto g = std::make_shared<Gathering>(n);
  auto ex = co_await asio::this_coro::executor;
  for (int i = 0; i < n; ++i) {
    asio::co_spawn(ex, meet(g), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  }
  auto w = co_await g->all_finished.wait();
  EXPECT_TRUE(w.has_value());
  co_return g->met.load();
}

TEST(RunBlocking, ManyJobsRunAtOnce) {
  asio::io_context ctx;
  EXPECT_EQ(run_to_end(ctx, many_jobs(24)), 24);
}

}  // namespace blocking_test
}  // namespace zv::core
