#pragma once
// Async foundations beyond Asio: bounded waits, the blocking pool, posting from foreign threads
// and the runtime that runs a command. Model: standalone Asio with C++20 coroutines; every
// command runs on its own strand, so the cancellation signals that these helpers emit and
// receive never race (Asio's cancellation slots are not thread-safe).
//
// Stopping a command (Ctrl+C, SIGTERM) is no Asio cancellation: it is the stop of the command's
// scope (async_stop.hpp), which every primitive here obeys, whichever coroutine waits.
// Cancellation (Asio 1.22) is what a race does to its loser: a cancelled wait completes with
// operation_aborted; our primitives report it as their `cancelled` error value. After that,
// every further co_await in the same coroutine throws operation_aborted unless the coroutine
// has turned that off with `co_await asio::this_coro::throw_if_cancelled(false)`.
//
// Two g++ 12.2 miscompilations to steer around in every coroutine:
// - no co_await inside an if/while condition (`if (co_await f())` crashes): put the result in a
//   variable first;
// - no temporary of aggregate or lambda type inside a co_await expression: g++ destroys it
//   twice. Name it first:
//     auto job = [path] { return read_file(path); };
//     auto r = co_await run_blocking(std::move(job));
//   and likewise for error structs passed to with_timeout (`BleError e{...}; ... e)`).

#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace asio {
class io_context;
}  // namespace asio

namespace zv::core {

// Completion token for Asio operations inside coroutines: the error comes back as the first
// tuple element instead of an exception, e.g.
//   auto [ec, n] = co_await socket.async_read_some(buf, use_nothrow);
inline constexpr auto use_nothrow = asio::experimental::as_tuple(asio::use_awaitable);

// ---------------------------------------------------------------------------------------------
// Deadlines

// now + limit on the steady clock, saturating: a limit too large for the clock (for instance
// 2^64-1 ms, hours::max()) gives time_point::max(), which Asio treats as "never". A zero or
// negative limit gives now.
std::chrono::steady_clock::time_point saturating_deadline(
    std::chrono::steady_clock::time_point now, long double limit_ns);

template <class Rep, class Period>
std::chrono::steady_clock::time_point saturating_deadline(
    std::chrono::duration<Rep, Period> limit) {
  // Long double holds every 64-bit count exactly, so the comparison with the clock's range
  // cannot overflow whatever the caller's unit and representation.
  const auto ns = std::chrono::duration<long double, std::nano>(limit).count();
  return saturating_deadline(std::chrono::steady_clock::now(), ns);
}

// Whether the calling coroutine was asked to stop: its scope is stopped (Ctrl+C, SIGTERM, a
// trigger; see async_stop.hpp) or it was cancelled itself (the loser of a race). A stop ends
// every wait of the scope, but a loop that works between its waits (sends the next chunk, runs
// the next line) asks this before it starts the next step.
asio::awaitable<bool> cancellation_requested();

// Waits until `deadline` on the caller's executor; a cancellation or the scope's stop ends the
// wait early (at once when the scope is stopped already).
asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point deadline);

// Waits `d` (saturating, as above), not at all for a zero or negative `d`.
template <class Rep, class Period>
asio::awaitable<void> sleep_for(std::chrono::duration<Rep, Period> d) {
  if (d <= d.zero()) return sleep_until(std::chrono::steady_clock::time_point::min());
  return sleep_until(saturating_deadline(d));
}

namespace detail {

enum class RaceOutcome : std::uint8_t {
  finished,   // the operation completed first (or completed despite a cancellation)
  timed_out,  // the deadline passed first; the operation was cancelled and its result dropped
  cancelled,  // the caller was cancelled and the operation produced no value
  failed,     // the operation ended with an exception (in `error`)
};
struct Race {
  RaceOutcome outcome;
  std::exception_ptr error;
  bool stopped = false;  // the caller's scope was stopped by the time the race ended
};

// Runs `op` against a timer that expires at `deadline`; waits for both to finish (the loser is
// cancelled). Cancelling the caller, or stopping its scope, cancels both; in a scope stopped
// already `op` does not begin (`cancelled`, no error).
asio::awaitable<Race> race_deadline(asio::awaitable<void> op,
                                    std::chrono::steady_clock::time_point deadline);

template <class T>
asio::awaitable<void> store_result(asio::awaitable<T> op, std::optional<T>& out) {
  out.emplace(co_await std::move(op));
}

// The slot is shared where the coroutine may outlive the caller's frame (left unfinished in a
// loop that runs again later).
template <class T>
asio::awaitable<void> store_result(asio::awaitable<T> op, std::shared_ptr<std::optional<T>> out) {
  out->emplace(co_await std::move(op));
}

}  // namespace detail

// Bounds `op` by `limit`: its result when it completes in time, else `timed_out`. The timer and
// `op` race; when the timer wins, `op` is cancelled (its pending wait completes with
// operation_aborted) and its late result is dropped. Limits saturate (see saturating_deadline).
// When the caller's scope is stopped (Ctrl+C, see async_stop.hpp) or the caller itself is
// cancelled, `op`'s own result is returned if it produced one (operations map their stop to
// their cancelled error); an exception from `op` is rethrown, but for the abort a stop leaves
// it with. In a scope stopped already, `op` does not begin. A stop that leaves `op` without a
// value gives `timed_out` (the form below gives `cancelled` instead).
template <class T, class E, class Rep, class Period>
asio::awaitable<std::expected<T, E>> with_timeout(asio::awaitable<std::expected<T, E>> op,
                                                  std::chrono::duration<Rep, Period> limit,
                                                  E timed_out) {
  std::optional<std::expected<T, E>> out;
  auto race = co_await detail::race_deadline(detail::store_result(std::move(op), out),
                                             saturating_deadline(limit));
  if (out && race.outcome != detail::RaceOutcome::timed_out) co_return std::move(*out);
  if (race.outcome == detail::RaceOutcome::timed_out) co_return std::unexpected(std::move(timed_out));
  // Stopped before `op` began (it never ran), or while it ran and it ended by the abort of its
  // next wait: this form has no other error to give, and a stopped command must not end in an
  // exception.
  if (race.outcome == detail::RaceOutcome::cancelled && (race.stopped || !race.error))
    co_return std::unexpected(std::move(timed_out));
  std::rethrow_exception(race.error);
}

// As above, and a cancellation of the caller that leaves `op` without a value (it threw
// operation_aborted) gives `cancelled` instead of the exception.
template <class T, class E, class Rep, class Period>
asio::awaitable<std::expected<T, E>> with_timeout(asio::awaitable<std::expected<T, E>> op,
                                                  std::chrono::duration<Rep, Period> limit,
                                                  E timed_out, E cancelled) {
  std::optional<std::expected<T, E>> out;
  auto race = co_await detail::race_deadline(detail::store_result(std::move(op), out),
                                             saturating_deadline(limit));
  if (out && race.outcome != detail::RaceOutcome::timed_out) co_return std::move(*out);
  if (race.outcome == detail::RaceOutcome::timed_out) co_return std::unexpected(std::move(timed_out));
  if (race.outcome == detail::RaceOutcome::cancelled) co_return std::unexpected(std::move(cancelled));
  std::rethrow_exception(race.error);
}

// Bounds an operation that has no error channel: its value, or nullopt when `limit` passed first
// (or the caller was cancelled and `op` produced nothing). An exception from `op` other than a
// cancellation is rethrown.
template <class T, class Rep, class Period>
  requires(!std::is_void_v<T>)
asio::awaitable<std::optional<T>> timeout_or_none(asio::awaitable<T> op,
                                                  std::chrono::duration<Rep, Period> limit) {
  std::optional<T> out;
  auto race = co_await detail::race_deadline(detail::store_result(std::move(op), out),
                                             saturating_deadline(limit));
  if (race.outcome == detail::RaceOutcome::failed) std::rethrow_exception(race.error);
  if (race.outcome == detail::RaceOutcome::finished) co_return std::move(out);
  co_return std::nullopt;
}

// For an awaitable<void>: true when it finished within `limit`.
template <class Rep, class Period>
asio::awaitable<bool> finished_within(asio::awaitable<void> op,
                                      std::chrono::duration<Rep, Period> limit) {
  auto race = co_await detail::race_deadline(std::move(op), saturating_deadline(limit));
  if (race.outcome == detail::RaceOutcome::failed) std::rethrow_exception(race.error);
  co_return race.outcome == detail::RaceOutcome::finished;
}

// ---------------------------------------------------------------------------------------------
// The blocking pool

// Why a blocking job gave no value.
struct JoinError {
  enum class Kind : std::uint8_t {
    panicked,   // the job threw; `exception` holds it, `what` its text
    cancelled,  // the awaiting coroutine was cancelled; the job's result is dropped
  };
  Kind kind;
  std::string what;
  std::exception_ptr exception;

  // "task panicked: <what>" or "task was cancelled".
  std::string message() const;
};

namespace detail {

// A job for the blocking pool; run() never throws (the typed job captures exceptions).
class BlockingJob {
 public:
  virtual ~BlockingJob() = default;
  virtual void run() noexcept = 0;
};

template <class F>
class TypedBlockingJob final : public BlockingJob {
 public:
  using R = std::invoke_result_t<F&>;
  explicit TypedBlockingJob(F fn) : fn_(std::move(fn)) {}
  void run() noexcept override {
    try {
      if constexpr (std::is_void_v<R>) {
        fn_();
        result.emplace();
      } else {
        result.emplace(fn_());
      }
    } catch (...) {
      error = std::current_exception();
    }
  }
  using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  std::optional<Stored> result;
  std::exception_ptr error;

 private:
  F fn_;
};

// Submits `job` to the blocking pool and waits for it. Returns false when the coroutine was
// cancelled first; the job still runs to its end and owns everything it needs. `given_up` is
// the job's own stop, requested once nobody waits for the job any more: at once when the
// caller's scope is stopped (on the thread that stops it), else when the wait is cancelled.
asio::awaitable<bool> run_on_blocking_pool(std::shared_ptr<BlockingJob> job, std::stop_source given_up);

JoinError join_error_from(std::exception_ptr error);

// What a job of run_blocking gives: `fn(stop)` for one that takes the stop, else `fn()`.
template <class F>
using blocking_result_t =
    typename std::conditional_t<std::is_invocable_v<F&, std::stop_token>, std::invoke_result<F&, std::stop_token>,
                                std::invoke_result<F&>>::type;

template <class R, class Job>
std::expected<R, JoinError> blocking_outcome(bool done, Job& job) {
  if (!done) return std::unexpected(JoinError{JoinError::Kind::cancelled, {}, {}});
  if (job.error) return std::unexpected(join_error_from(job.error));
  if constexpr (std::is_void_v<R>) {
    return std::expected<void, JoinError>{};
  } else {
    return std::move(*job.result);
  }
}

}  // namespace detail

// Runs `fn()` on the blocking pool (threads separate from the event loop's, grown on demand)
// and resumes the coroutine on its own executor with the result. An exception thrown by `fn`
// comes back as JoinError::Kind::panicked; cancelling the coroutine (with_timeout) or stopping
// its scope (Ctrl+C) resumes it at once with JoinError::Kind::cancelled while `fn` runs on to
// its end unobserved, so `fn` must own what it uses (capture by value or shared pointer). In a
// scope stopped already, `fn` does not run.
//
// A job that can end early takes a std::stop_token (`fn(stop)`, as a std::jthread's function
// does): it is requested the moment nobody waits for the job any more, so that a blocking call
// which watches it (a terminal read) ends then too, instead of taking what comes next for
// somebody else (the line typed at the session's next prompt).
template <class F>
auto run_blocking(F fn) -> asio::awaitable<std::expected<detail::blocking_result_t<F>, JoinError>> {
  using R = detail::blocking_result_t<F>;
  if constexpr (std::is_invocable_v<F&, std::stop_token>) {
    std::stop_source given_up;
    auto bound = [fn = std::move(fn), stop = given_up.get_token()]() mutable -> R { return fn(stop); };
    auto job = std::make_shared<detail::TypedBlockingJob<decltype(bound)>>(std::move(bound));
    // (Kept out of the if condition: g++ 12 miscompiles a co_await there.)
    const bool done = co_await detail::run_on_blocking_pool(job, std::move(given_up));
    co_return detail::blocking_outcome<R>(done, *job);
  } else {
    auto job = std::make_shared<detail::TypedBlockingJob<F>>(std::move(fn));
    const bool done = co_await detail::run_on_blocking_pool(job, std::stop_source(std::nostopstate));
    co_return detail::blocking_outcome<R>(done, *job);
  }
}

// Why run_blocking_sync gave no value.
enum class SyncWaitEnd : std::uint8_t {
  stopped,  // the process's command was stopped (before the job ran, or while it ran)
  limit,    // the limit passed first
};

namespace detail {
// Submits `job` and waits on the calling thread until it has run, `limit` has passed or the
// process's command is stopped; without a limit outside a command the job runs on the caller.
std::optional<SyncWaitEnd> wait_for_blocking_job(const std::shared_ptr<BlockingJob>& job,
                                                 std::optional<std::chrono::milliseconds> limit);
}  // namespace detail

// The one way synchronous code on a command's path (a lock another process holds, a credential
// store's call) waits: runs `fn()` on the blocking pool and waits for its value on the calling
// thread, for at most `limit` (without one, as long as it takes), and never past the stop of the
// process's command (command_stop_token in async_stop.hpp; in a command stopped already `fn`
// does not run). When the wait ends first, `fn` runs on to its end unobserved, so it owns what
// it uses; what it returns then is destroyed on its thread (a lock it took is let go). An
// exception `fn` throws is rethrown here.
template <class F>
auto run_blocking_sync(F fn, std::optional<std::chrono::milliseconds> limit = std::nullopt)
    -> std::expected<std::invoke_result_t<F&>, SyncWaitEnd> {
  using R = std::invoke_result_t<F&>;
  auto job = std::make_shared<detail::TypedBlockingJob<F>>(std::move(fn));
  if (const auto ended = detail::wait_for_blocking_job(job, limit)) return std::unexpected(*ended);
  if (job->error) std::rethrow_exception(job->error);
  if constexpr (std::is_void_v<R>) {
    return {};
  } else {
    return std::move(*job->result);
  }
}

// ---------------------------------------------------------------------------------------------
// Foreign threads and the runtime

// Queues `fn` to run on `ex`. Safe from any thread, including platform threads that Asio does
// not know; never runs `fn` inline.
void post_to(const asio::any_io_executor& ex, std::move_only_function<void()> fn);

// Runs `main` to completion on a strand of a fresh io_context served by `threads` worker
// threads (0: one per processor this process may run on) and returns its value. The calling thread is the first; the
// others start only if `main` is still running a moment (2 ms) later, so that a short command
// does not pay for starting them; until then the loop has one thread. An exception escaping `main` is
// rethrown here. Tasks still running when `main` completes are abandoned: the loop stops, the
// workers are joined, and the loop object is kept (never destroyed) so that a late wake-up from
// a platform thread lands in a stopped loop rather than in freed memory.
int run_runtime(asio::awaitable<int> main, unsigned threads = 0);

// Runs `op` on a strand of the caller's loop `io`, from this thread and `threads - 1` more,
// until the loop has no work left, and readies the loop for another run. `op`'s exception is
// rethrown; an `op` that had not finished by then (it waits on something nobody will give) is
// a std::runtime_error. For tests, benchmarks and tools that own their loop; the spawning is
// compiled once here rather than per value type at every caller.
void run_to_end(asio::io_context& io, asio::awaitable<void> op, unsigned threads = 1);

template <class T>
T run_to_end(asio::io_context& io, asio::awaitable<T> op, unsigned threads = 1) {
  auto out = std::make_shared<std::optional<T>>();
  run_to_end(io, detail::store_result(std::move(op), out), threads);
  return std::move(**out);
}

// As run_to_end on this thread alone, but the loop runs no longer than `limit`: false (or
// nothing) when `op` had not finished by then; it stays in the loop, unfinished.
bool run_to_end_for(asio::io_context& io, asio::awaitable<void> op, std::chrono::nanoseconds limit);

template <class T>
std::optional<T> run_to_end_for(asio::io_context& io, asio::awaitable<T> op, std::chrono::nanoseconds limit) {
  auto out = std::make_shared<std::optional<T>>();
  if (!run_to_end_for(io, detail::store_result(std::move(op), out), limit)) return std::nullopt;
  return std::move(*out);
}

}  // namespace zv::core
