#include <zv/testkit/console_terminal.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include <asio/signal_set.hpp>

#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>

#include "typed_keys.hpp"

namespace zv::testkit {

struct ConsoleTerminal::State {
  int master = -1;
  int saved_in = -1;
  int saved_err = -1;
  int done = -1;  // ends the reader
  mutable std::mutex m;
  mutable std::condition_variable shown;
  std::string screen;
  std::thread reader;
};

ConsoleTerminal::ConsoleTerminal() : state_(std::make_unique<State>()) {
  auto& s = *state_;
  int slave = -1;
  if (::openpty(&s.master, &slave, nullptr, nullptr, nullptr) != 0) return;
  ::fcntl(s.master, F_SETFD, FD_CLOEXEC);
  std::fflush(stderr);
  s.saved_in = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  s.saved_err = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  ::dup2(slave, STDIN_FILENO);
  ::dup2(slave, STDERR_FILENO);
  ::close(slave);
  // What the terminal shows is read as it comes, so that a writer never waits for the test.
  s.done = ::eventfd(0, EFD_CLOEXEC);
  s.reader = std::thread([&s] {
    char buf[4096];
    for (;;) {
      pollfd fds[2] = {{s.master, POLLIN, 0}, {s.done, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      const ssize_t n = ::read(s.master, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;  // every slave descriptor is closed (EIO)
      std::lock_guard lk(s.m);
      s.screen.append(buf, static_cast<std::size_t>(n));
      s.shown.notify_all();
    }
  });
}

ConsoleTerminal::~ConsoleTerminal() {
  auto& s = *state_;
  std::fflush(stderr);
  if (s.saved_in >= 0) {
    ::dup2(s.saved_in, STDIN_FILENO);
    ::close(s.saved_in);
  }
  if (s.saved_err >= 0) {
    ::dup2(s.saved_err, STDERR_FILENO);
    ::close(s.saved_err);
  }
  if (s.reader.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(s.done, &one, sizeof one);
    s.reader.join();
  }
  if (s.done >= 0) ::close(s.done);
  if (s.master >= 0) ::close(s.master);
}

bool ConsoleTerminal::ok() const { return state_->master >= 0 && state_->saved_in >= 0 && state_->saved_err >= 0; }

bool ConsoleTerminal::type(std::string_view keys) const { return detail::type_keys(state_->master, keys); }

std::string ConsoleTerminal::screen() const {
  auto& s = *state_;
  // What was written to the terminal may still be on its way to the reader: a mark written after
  // it arrives after it, so once the mark stands on the screen, so does everything before it.
  static std::atomic<unsigned> marks{0};
  const std::string mark = "\x1b[zv-settled-" + std::to_string(marks.fetch_add(1)) + "]";
  std::fflush(stderr);
  if (ok() && ::write(STDERR_FILENO, mark.data(), mark.size()) == static_cast<ssize_t>(mark.size())) {
    std::unique_lock lk(s.m);
    if (s.shown.wait_for(lk, hang_limit, [&] { return s.screen.find(mark) != std::string::npos; }))
      s.screen.erase(s.screen.find(mark), mark.size());
    return s.screen;
  }
  std::lock_guard lk(s.m);
  return s.screen;
}

bool ConsoleTerminal::wait_for(std::string_view text, std::size_t from, std::chrono::milliseconds limit) const {
  std::unique_lock lk(state_->m);
  return state_->shown.wait_for(
      lk, limit, [&] { return state_->screen.size() >= from && state_->screen.find(text, from) != std::string::npos; });
}

namespace {

std::atomic<int> left_with{0};
std::atomic<const ConsoleTerminal*> console_of_run{nullptr};

void leave_for_test(int status) {
  left_with = status;
  if (const auto* console = console_of_run.load()) console->type("\n");
}

}  // namespace

StoppedAtQuestion stop_at_question(asio::io_context& io, asio::awaitable<int> command, std::string_view question,
                                   int sig, std::chrono::milliseconds clean_up,
                                   const std::function<void()>& at_question) {
  // A signal outside the command (none is expected) is queued here instead of ending the test.
  asio::io_context guard_ctx;
  asio::signal_set guard(guard_ctx, SIGINT, SIGTERM, SIGHUP);
  StoppedAtQuestion run;
  ConsoleTerminal console;
  if (!console.ok()) return run;
  console_of_run = &console;
  left_with = 0;
  std::atomic<bool> ended{false};
  std::thread user([&] {
    // Asked again and again only so that a command that ends without its question frees the
    // user at once.
    const auto deadline = std::chrono::steady_clock::now() + hang_limit;
    while (!console.wait_for(question, 0, std::chrono::milliseconds(50)))
      if (ended || std::chrono::steady_clock::now() > deadline) return;
    if (at_question) at_question();
    run.asked = true;
    ::kill(::getpid(), sig);
  });
  run.status =
      zv::core::run_to_end_for(io, zv::core::stop_on_signals(std::move(command), clean_up, leave_for_test), hang_limit);
  ended = true;
  user.join();
  console_of_run = nullptr;
  run.left_with = left_with;
  run.screen = console.screen();
  return run;
}

}  // namespace zv::testkit
