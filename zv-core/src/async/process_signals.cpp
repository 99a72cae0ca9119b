#include "process_signals.hpp"

#include <semaphore.h>
#include <signal.h>

#include <cerrno>
#include <ctime>
#include <vector>

namespace zv::core::detail {

int hangup_signal() { return SIGHUP; }

struct SignalWake::Impl {
  sem_t sem;
};

SignalWake::SignalWake() : impl_(std::make_unique<Impl>()) { ::sem_init(&impl_->sem, 0, 0); }

SignalWake::~SignalWake() { ::sem_destroy(&impl_->sem); }

void SignalWake::post() noexcept {
  const int saved = errno;
  ::sem_post(&impl_->sem);
  errno = saved;
}

bool SignalWake::wait_until(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  for (;;) {
    int r = 0;
    if (deadline) {
      const auto since_epoch = deadline->time_since_epoch();
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
      timespec at{};
      at.tv_sec = static_cast<time_t>(secs.count());
      at.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - secs).count());
      r = ::sem_clockwait(&impl_->sem, CLOCK_MONOTONIC, &at);
    } else {
      r = ::sem_wait(&impl_->sem);
    }
    if (r == 0) return true;
    if (errno != EINTR) return false;
  }
}

struct TakenSignals::Saved {
  void (*handler)(int) = nullptr;
  std::vector<std::pair<int, struct sigaction>> previous;
};

TakenSignals::TakenSignals() : saved_(std::make_unique<Saved>()) {}

TakenSignals::~TakenSignals() = default;

bool TakenSignals::take(std::span<const int> signals, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  // A call that another thread is blocked in goes on after the handler instead of failing with
  // EINTR: the stop reaches the command through its own waits, not through the failure of
  // whatever the signal happened to interrupt.
  sa.sa_flags = SA_RESTART;
  ::sigfillset(&sa.sa_mask);
  saved_->handler = handler;
  saved_->previous.clear();
  for (int n : signals) {
    struct sigaction before {};
    if (::sigaction(n, nullptr, &before) != 0) return false;
    // A signal the process was started with ignored (nohup, a shell's background job) stays
    // ignored: whoever started the process asked for that, and expects it to hold.
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN) continue;
    if (::sigaction(n, &sa, nullptr) != 0) return false;
    saved_->previous.emplace_back(n, before);
  }
  return true;
}

void TakenSignals::give_back() {
  for (const auto& [n, before] : saved_->previous) {
    const bool handler =
        (before.sa_flags & SA_SIGINFO) != 0 || (before.sa_handler != SIG_DFL && before.sa_handler != saved_->handler);
    if (handler) ::sigaction(n, &before, nullptr);
  }
  saved_->previous.clear();
}

}  // namespace zv::core::detail
