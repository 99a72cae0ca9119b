#include <zv/core/async.hpp>
#include <zv/core/runtime_loop.hpp>

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

namespace zv::core {

void post_to(const asio::any_io_executor& ex, std::move_only_function<void()> fn) { asio::post(ex, std::move(fn)); }

namespace {

constexpr std::chrono::milliseconds worker_start_delay{2};

// The processors this process may run on: one confined to fewer than the machine has (taskset,
// a container's CPU set) gains nothing from more threads than it can run, and each thread more
// costs it wake-ups that go from one to the other.
unsigned available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// A runtime's loop, and what it runs on beyond its first thread: which of those threads stand
// aside while a task keeps the loop to one thread (see keep_loop_to_one_thread).
struct detail::KeptLoop {
  struct Threads {
    std::mutex m;
    std::condition_variable cv;
    unsigned workers = 0;  // started beyond the first
    unsigned aside = 0;    // scopes alive that keep the loop to one thread
    unsigned parked = 0;   // threads standing aside now
    bool ended = false;
  };
  explicit KeptLoop(unsigned threads) : io(static_cast<int>(threads)) {}
  asio::io_context io;
  Threads threads;
};

namespace {

using detail::KeptLoop;
using LoopThreads = KeptLoop::Threads;

// The loop of a runtime is never destroyed. Tasks abandoned when `main` ends may still be parked
// in a broadcast or lock that a platform thread wakes later; that wake-up then posts into a
// stopped loop instead of freed memory. Kept reachable on purpose; the process ends with _Exit.
struct KeptLoops {
  std::mutex m;
  std::vector<std::unique_ptr<KeptLoop>> loops;
};

KeptLoops& kept_loops() {
  static auto* kept = new KeptLoops;
  return *kept;
}

KeptLoop& new_kept_loop(unsigned threads) {
  auto& kept = kept_loops();
  std::lock_guard lk(kept.m);
  kept.loops.push_back(std::make_unique<KeptLoop>(threads));
  return *kept.loops.back();
}

KeptLoop* kept_loop_of(const asio::any_io_executor& ex) {
  if (!ex) return nullptr;
  const auto* context = &asio::query(ex, asio::execution::context_as<asio::execution_context&>);
  auto& kept = kept_loops();
  std::lock_guard lk(kept.m);
  for (const auto& loop : kept.loops)
    if (&loop->io == context) return loop.get();
  return nullptr;
}

// A handler that holds the thread running it out of the loop while the loop is kept to one
// thread. At most `workers` threads stand aside, so one always serves the loop, whichever it is.
void stand_aside(LoopThreads& t) {
  std::unique_lock lk(t.m);
  if (t.aside == 0 || t.ended || t.parked >= t.workers) return;
  ++t.parked;
  t.cv.wait(lk, [&t] { return t.aside == 0 || t.ended; });
  --t.parked;
}

// Called with t.m held: hands every started worker a turn to stand aside.
void send_workers_aside(asio::io_context& io, LoopThreads& t) {
  for (unsigned i = 0; i < t.workers; ++i) asio::post(io, [&t] { stand_aside(t); });
}

}  // namespace

asio::io_context* runtime_loop_of(const asio::any_io_executor& ex) {
  auto* loop = kept_loop_of(ex);
  return loop ? &loop->io : nullptr;
}

OneLoopThread::OneLoopThread(KeptLoop* loop) : loop_(loop) {}
OneLoopThread::OneLoopThread(OneLoopThread&& other) noexcept : loop_(std::exchange(other.loop_, nullptr)) {}
OneLoopThread::~OneLoopThread() {
  if (!loop_) return;
  auto& t = loop_->threads;
  {
    std::lock_guard lk(t.m);
    --t.aside;
  }
  t.cv.notify_all();
}

OneLoopThread keep_loop_to_one_thread(const asio::any_io_executor& ex) {
  auto* loop = kept_loop_of(ex);
  if (!loop) return OneLoopThread(nullptr);
  auto& t = loop->threads;
  std::lock_guard lk(t.m);
  if (++t.aside == 1) send_workers_aside(loop->io, t);
  return OneLoopThread(loop);
}

int run_runtime(asio::awaitable<int> main, unsigned threads) {
  if (threads == 0) threads = available_processors();
  KeptLoop& loop = new_kept_loop(threads);
  asio::io_context& ctx = loop.io;
  LoopThreads& t = loop.threads;
  std::optional<int> status;
  std::exception_ptr error;
  asio::co_spawn(asio::make_strand(ctx), std::move(main), [&](std::exception_ptr e, int value) {
    if (e) {
      error = e;
    } else {
      status = value;
    }
    // Whatever else is still running is abandoned with the loop, and a thread standing aside
    // comes back to find it stopped.
    {
      std::lock_guard lk(t.m);
      t.ended = true;
    }
    t.cv.notify_all();
    ctx.stop();
  });
  // Starting threads costs more than a short command does in all (and the program is started
  // by scripts thousands of times): the workers beyond this thread start only once `main` has
  // run for a moment, from a timer on the loop. Until then the loop has one thread, as it has
  // on a machine with one processor.
  std::vector<std::thread> workers;
  asio::steady_timer start_workers(ctx, worker_start_delay);
  if (threads > 1) {
    start_workers.async_wait([&ctx, &workers, &t, threads](std::error_code ec) {
      if (ec) return;
      workers.reserve(threads - 1);
      for (unsigned i = 1; i < threads; ++i) workers.emplace_back([&ctx] { ctx.run(); });
      std::lock_guard lk(t.m);
      t.workers = threads - 1;
      if (t.aside > 0) send_workers_aside(ctx, t);
    });
  }
  ctx.run();
  // The timer's handler ran on this thread, the only one before it, or never runs.
  for (auto& w : workers) w.join();
  if (error) std::rethrow_exception(error);
  return status.value_or(1);
}

}  // namespace zv::core
