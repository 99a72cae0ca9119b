#include <zv/core/async.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

#include <asio/this_coro.hpp>

#include <zv/core/async_stop.hpp>
#include <zv/core/async_wait.hpp>

namespace zv::core {

std::string JoinError::message() const {
  switch (kind) {
    case Kind::panicked:
      return what.empty() ? std::string("task panicked") : "task panicked: " + what;
    case Kind::cancelled:
      return "task was cancelled";
  }
  return "task failed";
}

namespace detail {
namespace {

// Threads for blocking work, apart from the event loop's. A thread is started when a job
// arrives and none is idle (up to the limit), and ends after a while without work, so a long
// terminal read never starves a short job behind it. The pool is never destroyed: the process
// ends with _Exit, and jobs may still be running then.
class BlockingPool {
 public:
  static BlockingPool& instance() {
    static auto* pool = new BlockingPool;
    return *pool;
  }

  void submit(std::move_only_function<void()> job) {
    std::unique_lock lk(m_);
    jobs_.push_back(std::move(job));
    cv_.notify_one();
    // An idle thread counts as idle until it has woken and taken a job, so compare against the
    // queue, not against zero: two quick submits must not both count on the same idle thread.
    if (jobs_.size() > idle_ && threads_ < limit_) {
      ++threads_;
      std::thread([this] { work(); }).detach();
    }
  }

  void set_limit(std::size_t limit) {
    std::lock_guard lk(m_);
    limit_ = limit == 0 ? 1 : limit;
  }

 private:
  void work() {
    std::unique_lock lk(m_);
    for (;;) {
      if (jobs_.empty()) {
        ++idle_;
        const bool got = cv_.wait_for(lk, idle_timeout, [&] { return !jobs_.empty(); });
        --idle_;
        if (!got) {
          --threads_;
          return;
        }
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lk.unlock();
      job();
      job = nullptr;  // release what the job holds before waiting again
      lk.lock();
    }
  }

  static constexpr std::chrono::seconds idle_timeout{10};
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::move_only_function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t limit_ = 256;
};

// The waiting side of one job: woken by the pool thread when the job is done, or withdrawn by
// a cancellation first.
class JobWait final : public Waitable {
 public:
  bool ready_or_enqueue(const WaitNodePtr& node) override {
    std::lock_guard lk(m_);
    if (done_) return true;
    waiter_ = node;
    return false;
  }
  bool withdraw(const WaitNodePtr& node) override {
    std::lock_guard lk(m_);
    if (waiter_ != node) return false;
    waiter_ = nullptr;
    return true;
  }
  void finish() {
    std::lock_guard lk(m_);
    done_ = true;
    if (auto n = std::exchange(waiter_, nullptr)) n->wake(WakeResult::woken);
  }

 private:
  std::mutex m_;
  bool done_ = false;
  WaitNodePtr waiter_;
};

}  // namespace

asio::awaitable<bool> run_on_blocking_pool(std::shared_ptr<BlockingJob> job, std::stop_source given_up) {
  // A job asked for once its scope is stopped would only do work nobody waits for (a transfer
  // to the cloud that the user has stopped).
  const auto ex = co_await asio::this_coro::executor;
  const auto* stop = stop_of(ex);
  if (stop && stop->requested()) co_return false;
  auto wait = std::make_shared<JobWait>();
  BlockingPool::instance().submit([job, wait] {
    job->run();
    wait->finish();
  });
  if (!given_up.stop_possible()) {
    const auto woke = co_await park(*wait, 0, wait);
    co_return woke != WakeResult::cancelled;
  }
  // The job's stop comes with the scope's on the thread that stops it, not once this coroutine
  // has its turn on the strand again.
  auto on_stop = [given_up]() mutable noexcept { given_up.request_stop(); };
  OnStop<decltype(on_stop)> hook(ex, on_stop);
  const auto woke = co_await park(*wait, 0, wait);
  if (woke == WakeResult::cancelled) given_up.request_stop();
  co_return woke != WakeResult::cancelled;
}

std::optional<SyncWaitEnd> wait_for_blocking_job(const std::shared_ptr<BlockingJob>& job,
                                                 std::optional<std::chrono::milliseconds> limit) {
  const auto stop = command_stop_token();
  if (stop.stop_requested()) return SyncWaitEnd::stopped;
  if (!limit && !stop.stop_possible()) {
    job->run();
    return std::nullopt;
  }
  struct Done {
    std::mutex m;
    std::condition_variable_any cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  BlockingPool::instance().submit([job, done] {
    job->run();
    {
      std::lock_guard lk(done->m);
      done->done = true;
    }
    done->cv.notify_all();
  });
  std::unique_lock lk(done->m);
  const auto ran = [&] { return done->done; };
  const bool finished =
      limit ? done->cv.wait_until(lk, stop, saturating_deadline(*limit), ran) : done->cv.wait(lk, stop, ran);
  if (finished) return std::nullopt;
  return stop.stop_requested() ? SyncWaitEnd::stopped : SyncWaitEnd::limit;
}

JoinError join_error_from(std::exception_ptr error) {
  JoinError e{JoinError::Kind::panicked, {}, error};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& ex) {
    e.what = ex.what();
  } catch (...) {
    e.what = "unknown exception";
  }
  return e;
}

}  // namespace detail

}  // namespace zv::core
