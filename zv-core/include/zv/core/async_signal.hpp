#pragma once
// The three signals that end a command (SIGINT, SIGTERM, SIGHUP) for coroutines: as waits of
// their own (ctrl_c, stop_request, SignalListener), as the trigger that stops a scope
// (cancel_on_ctrl_c, a session's LineScope), and, for the whole of a command, as
// its stop (stop_on_signals). A stopped scope's waits end as `cancelled` (async_stop.hpp); the
// command maps that to its own cancelled error, releases what it holds and returns.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace zv::core {

class Stop;

class LineScope;

namespace detail {
asio::awaitable<void> run_cancelled_on_ctrl_c(asio::awaitable<void> body);
}  // namespace detail

// Listens for some of SIGINT, SIGTERM and SIGHUP for as long as it lives; one signal that comes
// between two waits is kept for the next. While it lives, those signals no longer end the
// process, nor (under stop_on_signals) the command.
class SignalListener {
 public:
  // Error: the listener could not be installed (a signal_set refused a number).
  static std::expected<SignalListener, std::error_code> open(asio::any_io_executor ex, std::vector<int> signals);
  SignalListener(SignalListener&&) noexcept;
  SignalListener& operator=(SignalListener&&) noexcept;
  ~SignalListener();

  // Completes on one of the signals. Error: operation_aborted when the wait is cancelled.
  asio::awaitable<std::expected<void, std::error_code>> wait();

 private:
  friend asio::awaitable<void> detail::run_cancelled_on_ctrl_c(asio::awaitable<void>);
  friend class LineScope;
  // As open; under stop_on_signals each signal also stops `stops` at once, on the thread that
  // takes it (a listener's own wake-up needs the loop).
  static std::expected<SignalListener, std::error_code> open_stopping(asio::any_io_executor ex,
                                                                      std::vector<int> signals,
                                                                      std::shared_ptr<Stop> stops);
  struct Impl;
  explicit SignalListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Runs a command for the whole of its run with SIGINT, SIGTERM and SIGHUP taken by the process,
// which they then no longer end by themselves, up to its end (_Exit); one that the process was
// started with ignored (nohup, a shell's background job) stays ignored. A signal that one of our
// listeners (ctrl_c, stop_request, cancel_on_ctrl_c, a SignalListener, a session line) waits
// for goes to that listener alone: the command handles it as it documents. Any other stops the
// command: `body` runs in the command's scope, and every wait of that scope ends as `cancelled`
// (async_stop.hpp), so that it releases what it holds and returns; stop_on_signals then returns
// 128 plus the signal's number (130, 143, 129, as a shell reports a process the signal ended),
// whatever `body` returned, or rethrows its exception. Nothing the command prints after its
// stop reaches the user (output_muted). The signals are taken on a thread of their own, which
// calls `leave` (exit_at_once when null) with 128 + the signal's number when the command has
// not ended `clean_up` after the stop, or at once on a second such signal: a blocked strand
// cannot swallow a signal. The caller runs on a strand and ends the process next. When the
// signals cannot be taken, `body` simply runs.
asio::awaitable<int> stop_on_signals(asio::awaitable<int> body, std::chrono::milliseconds clean_up,
                                     void (*leave)(int status) = nullptr);

// Completes on the next SIGINT delivered after the call. Errors: the listener could not be
// installed (the signal_set refused SIGINT), or operation_aborted when the wait is cancelled.
// While it waits, SIGINT no longer ends the process.
asio::awaitable<std::expected<void, std::error_code>> ctrl_c();

// As ctrl_c, for a server: completes on the next SIGINT, SIGTERM (a service manager stopping it)
// or SIGHUP (its terminal gone), none of which then ends the process by itself.
asio::awaitable<std::expected<void, std::error_code>> stop_request();

namespace detail {
// For tests: when set, stop_on_signals calls it the moment it has taken the signals, before the
// command runs (a signal raised there is the first the handler can take).
extern void (*signals_taken_hook)();

template <class T>
asio::awaitable<void> keep_result(asio::awaitable<T> body, std::optional<T>& out) {
  out.emplace(co_await std::move(body));
}
}  // namespace detail

// Runs `body` in a scope of its own inside the caller's, which SIGINT stops while `body` runs
// (the signal is then this listener's alone, see stop_on_signals); then waits for `body` to run
// to its end and returns its value (or rethrows its exception). Every wait of `body` that
// begins or is pending after the signal ends as `cancelled`. The caller's stop stops `body`
// too. When the listener cannot be installed, `body` simply runs without it.
template <class T>
asio::awaitable<T> cancel_on_ctrl_c(asio::awaitable<T> body) {
  std::optional<T> out;
  co_await detail::run_cancelled_on_ctrl_c(detail::keep_result(std::move(body), out));
  co_return std::move(*out);
}

inline asio::awaitable<void> cancel_on_ctrl_c(asio::awaitable<void> body) {
  return detail::run_cancelled_on_ctrl_c(std::move(body));
}

// The scope of one line of an interactive session, opened before the line runs: from then on
// SIGINT stops the line (and no longer the command: the user's Ctrl+C ends the line, not the
// session), as the session's own stop does; nothing the line prints after its stop reaches the
// user (a line that was stopped did not complete). Opened before the session notes the line
// (its log, its history), so that a Ctrl+C that comes as soon as the line is taken ends it too.
class LineScope {
 public:
  static asio::awaitable<LineScope> open();
  LineScope(LineScope&&) noexcept;
  LineScope& operator=(LineScope&&) noexcept;
  ~LineScope();

  // Runs `body` in the scope, once; its value, or nothing when the scope was stopped (by Ctrl+C
  // or by the session's own stop), in which case `body` has run to its end all the same.
  template <class T>
  asio::awaitable<std::optional<T>> run(asio::awaitable<T> body) {
    std::optional<T> out;
    const bool stopped = co_await run_body(detail::keep_result(std::move(body), out));
    if (stopped) co_return std::nullopt;
    co_return std::move(out);
  }

 private:
  LineScope();
  asio::awaitable<bool> run_body(asio::awaitable<void> body);
  std::shared_ptr<Stop> stop_;
  std::optional<SignalListener> listener_;
};

}  // namespace zv::core
