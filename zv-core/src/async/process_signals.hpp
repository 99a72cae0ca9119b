#pragma once
// What the command's stop needs of the operating system's signals, and nothing more: a wake a
// handler may post, and the handler of a few signals taken over and given back. zv-platform
// stands on zv-core, so this is the one place in zv-core's runtime that reaches the system.

#include <chrono>
#include <memory>
#include <optional>
#include <span>

namespace zv::core::detail {

// SIGHUP's number (SIGINT and SIGTERM are the standard library's own).
int hangup_signal();

// A counter a signal handler may raise and one thread waits on.
class SignalWake {
 public:
  SignalWake();
  ~SignalWake();
  SignalWake(const SignalWake&) = delete;
  SignalWake& operator=(const SignalWake&) = delete;

  // Async-signal-safe; keeps errno as it was.
  void post() noexcept;
  // Takes one post, waiting until `deadline` (forever without one). False when it passed first.
  bool wait_until(const std::optional<std::chrono::steady_clock::time_point>& deadline);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The handler of some signals, taken over and given back.
class TakenSignals {
 public:
  TakenSignals();
  ~TakenSignals();
  TakenSignals(const TakenSignals&) = delete;
  TakenSignals& operator=(const TakenSignals&) = delete;

  // Makes `handler` the one of each of `signals` (every signal blocked while it runs), keeping
  // what each had; one that is ignored stays ignored. False when one refused it.
  bool take(std::span<const int> signals, void (*handler)(int));
  // Gives each signal back a handler that was there before (a caller's own listener); where the
  // default action was, `handler` stays, so that no signal takes its default action again while
  // the process ends.
  void give_back();

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace zv::core::detail
