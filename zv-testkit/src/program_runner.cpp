#include <zv/testkit/program_runner.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "typed_keys.hpp"

extern char** environ;

namespace zv::testkit {

Environment program_env(const std::filesystem::path& home, const Environment& extra) {
  Environment env{
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
      {"XDG_CACHE_HOME", (home / "xdg-cache").string()},
      {"PATH", "/usr/bin:/bin"},
      {"ASAN_OPTIONS", "detect_leaks=0"},
  };
  for (const auto& [k, v] : extra) env.insert_or_assign(k, v);
  return env;
}

namespace {

using Clock = std::chrono::steady_clock;

// How often wait_until asks again when no output comes.
constexpr auto ask_again = std::chrono::milliseconds(10);

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A descriptor the test's other children never inherit.
void keep_from_children(int fd) {
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// A descriptor that turns readable when the child ends, and signals that never reach another
// process that took its pid. (The C library's wrappers of these lack C++ linkage in glibc 2.36.)
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
bool pidfd_signal(int pidfd, int sig) { return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0; }

int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

struct RunningProgram::State {
  Launch launch;
  pid_t pid = -1;
  int pidfd = -1;
  int wake[2] = {-1, -1};      // written to stop the reader
  int terminal = -1;           // the pty's master side
  int captured[2] = {-1, -1};  // stdout, stderr
  int input = -1;              // the writing end of a stdin given as text
  std::size_t input_written = 0;
  termios terminal_at_start{};

  mutable std::mutex m;
  mutable std::condition_variable changed;
  std::string texts[3];  // by Capture
  bool text_open[3] = {false, false, false};
  std::optional<int> wait_status;
  bool reaped = false;
  bool reader_done = false;
  std::thread reader;

  bool ended_locked() const { return reaped && !text_open[0] && !text_open[1] && !text_open[2]; }

  // The reader: moves output into the texts, the stdin text into the program, and notices the
  // end, so that the test's waits need only look at the texts.
  void read_all() {
    // Signals go to the test's other threads; a write into a pipe whose reader left fails
    // with EPIPE here instead of ending the test.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    int fds[3] = {captured[0], captured[1], terminal};
    for (;;) {
      pollfd p[6];
      int source[6];
      int n = 0;
      p[n] = {wake[0], POLLIN, 0};
      source[n++] = -1;
      if (!reaped) {
        p[n] = {pidfd, POLLIN, 0};
        source[n++] = -2;
      }
      if (input >= 0) {
        p[n] = {input, POLLOUT, 0};
        source[n++] = -3;
      }
      for (int i = 0; i < 3; ++i)
        if (fds[i] >= 0) {
          p[n] = {fds[i], POLLIN, 0};
          source[n++] = i;
        }
      if (n == 1) break;  // nothing left to read or wait for
      if (::poll(p, static_cast<nfds_t>(n), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[0].revents != 0) break;
      for (int k = 1; k < n; ++k) {
        if (p[k].revents == 0) continue;
        if (source[k] == -2) {
          int ws = 0;
          if (::waitpid(pid, &ws, 0) != pid) ws = 0;
          close_fd(input);
          std::lock_guard lock(m);
          wait_status = ws;
          reaped = true;
        } else if (source[k] == -3) {
          const auto& text = launch.in.value;
          const ssize_t w = ::write(input, text.data() + input_written, text.size() - input_written);
          if (w > 0) input_written += static_cast<std::size_t>(w);
          if (w < 0 || input_written == text.size()) close_fd(input);
          continue;
        } else {
          const int i = source[k];
          char buf[4096];
          const ssize_t got = ::read(fds[i], buf, sizeof buf);
          if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
          std::lock_guard lock(m);
          if (got > 0) {
            texts[i].append(buf, static_cast<std::size_t>(got));
          } else {
            // The end: a pipe at EOF, or the terminal once nothing holds its other side (its
            // last bytes come first).
            text_open[i] = false;
            fds[i] = -1;
          }
        }
        changed.notify_all();
      }
    }
    std::lock_guard lock(m);
    reader_done = true;
    changed.notify_all();
  }

  void start() {
    const bool on_terminal = launch.in.kind == Stream::Kind::terminal || launch.out.kind == Stream::Kind::terminal ||
                             launch.err.kind == Stream::Kind::terminal;
    int slave = -1;
    if (on_terminal) {
      winsize size{launch.terminal.rows, launch.terminal.columns, 0, 0};
      if (::openpty(&terminal, &slave, nullptr, nullptr, &size) != 0) return;
      keep_from_children(terminal);
      keep_from_children(slave);
      ::tcgetattr(terminal, &terminal_at_start);
      text_open[2] = true;
    }
    std::vector<int> parent_ends;  // the child's ends of pipes, closed here once it started
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    auto connect = [&](const Stream& s, int fd) -> bool {
      switch (s.kind) {
        case Stream::Kind::null:
          posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
          return true;
        case Stream::Kind::inherit:
          return true;
        case Stream::Kind::file:
          posix_spawn_file_actions_addopen(&fa, fd, s.value.c_str(), fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC,
                                           0600);
          return true;
        case Stream::Kind::terminal:
          posix_spawn_file_actions_adddup2(&fa, slave, fd);
          return true;
        case Stream::Kind::closed:
          posix_spawn_file_actions_addclose(&fa, fd);
          return true;
        case Stream::Kind::same_as_stdout:
          if (fd != 2) return false;
          posix_spawn_file_actions_adddup2(&fa, 1, 2);
          return true;
        case Stream::Kind::text:
        case Stream::Kind::capture:
        case Stream::Kind::unread_pipe: {
          if ((s.kind == Stream::Kind::text) != (fd == 0)) return false;
          int p[2];
          if (::pipe2(p, O_CLOEXEC) != 0) return false;
          const int child_end = fd == 0 ? p[0] : p[1];
          int parent_end = fd == 0 ? p[1] : p[0];
          posix_spawn_file_actions_adddup2(&fa, child_end, fd);
          parent_ends.push_back(child_end);
          if (s.kind == Stream::Kind::unread_pipe) {
            close_fd(parent_end);
          } else if (fd == 0) {
            input = parent_end;
            ::fcntl(input, F_SETFL, O_NONBLOCK);
          } else {
            captured[fd - 1] = parent_end;
            text_open[fd - 1] = true;
          }
          return true;
        }
      }
      return false;
    };
    const bool connected = connect(launch.in, 0) && connect(launch.out, 1) && connect(launch.err, 2);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The program starts as from a shell, whatever the test process blocks or ignores.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (launch.new_session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    std::vector<std::string> argv_s{launch.program};
    argv_s.insert(argv_s.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    std::vector<char*> envp;
    if (launch.env) {
      for (const auto& [k, v] : *launch.env) env_s.push_back(k + "=" + v);
      for (auto& e : env_s) envp.push_back(e.data());
      envp.push_back(nullptr);
    }
    if (connected &&
        ::posix_spawn(&pid, launch.program.c_str(), &fa, &attr, argv.data(), launch.env ? envp.data() : environ) != 0)
      pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    for (int fd : parent_ends) ::close(fd);
    // Only the program holds the terminal's other side now, so the terminal ends with it.
    close_fd(slave);
    if (pid > 0) pidfd = pidfd_open(pid);
    if (pid <= 0 || pidfd < 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
      pid = -1;
      release();
      return;
    }
    reader = std::thread([this] { read_all(); });
  }

  void release() {
    for (int& fd : captured) close_fd(fd);
    close_fd(input);
    close_fd(terminal);
    close_fd(pidfd);
    close_fd(wake[0]);
    close_fd(wake[1]);
    for (bool& open : text_open) open = false;
  }

  // Waits until `done` holds (under the lock), the reader stopped or `deadline` passed.
  template <class Done>
  bool wait_locked(std::unique_lock<std::mutex>& lock, Clock::time_point deadline, Done done) const {
    return changed.wait_until(lock, deadline, [&] { return done() || reader_done; }) && done();
  }

  bool kill_now(int sig, bool group) const {
    std::lock_guard lock(m);
    if (pid <= 0 || reaped) return false;
    return group ? ::kill(-pid, sig) == 0 : pidfd_signal(pidfd, sig);
  }

  // Waits until the program has ended and its outputs closed (or the reader stopped) within
  // `limit`; its status then.
  std::optional<int> wait_end(std::chrono::milliseconds limit) const {
    if (pid <= 0) return std::nullopt;
    std::unique_lock lock(m);
    wait_locked(lock, Clock::now() + limit, [&] { return ended_locked(); });
    if (!reaped) return std::nullopt;
    if (!ended_locked() && !reader_done) return std::nullopt;
    return status_of(*wait_status);
  }

  bool wait_reaped(std::chrono::milliseconds limit) const {
    std::unique_lock lock(m);
    return wait_locked(lock, Clock::now() + limit, [&] { return reaped; });
  }

  // Ends a program still running (`sig`, then SIGKILL past the hang limit); its status.
  int stop(int sig) {
    if (pid <= 0) return -1;
    if (kill_now(sig, false)) {
      if (!wait_reaped(hang_limit) && kill_now(SIGKILL, false)) {
        std::fprintf(stderr, "test kit: %s (pid %d) did not end within %lld s of signal %d; killed\n",
                     launch.program.c_str(), static_cast<int>(pid), static_cast<long long>(hang_limit.count()), sig);
      }
      // What it wrote before it ended is read to the end, with the same bound.
      wait_end(hang_limit);
    }
    std::lock_guard lock(m);
    return reaped ? status_of(*wait_status) : -1;
  }

  ~State() {
    if (reader.joinable()) {
      stop(launch.stop_signal);
      const char one = 1;
      [[maybe_unused]] auto n = ::write(wake[1], &one, 1);
      reader.join();
    }
    release();
  }
};

RunningProgram::RunningProgram(Launch launch) : state_(std::make_unique<State>()) {
  state_->launch = std::move(launch);
  state_->start();
}
RunningProgram::~RunningProgram() = default;
RunningProgram::RunningProgram(RunningProgram&&) noexcept = default;
RunningProgram& RunningProgram::operator=(RunningProgram&&) noexcept = default;

bool RunningProgram::started() const { return state_->pid > 0; }
pid_t RunningProgram::pid() const { return state_->pid; }

std::string RunningProgram::text(Capture which) const {
  std::lock_guard lock(state_->m);
  return state_->texts[static_cast<int>(which)];
}

bool RunningProgram::wait_for(Capture which, std::string_view text, std::size_t from,
                              std::chrono::milliseconds limit) const {
  const int i = static_cast<int>(which);
  std::unique_lock lock(state_->m);
  auto found = [&] { return state_->texts[i].find(text, from) != std::string::npos; };
  state_->wait_locked(lock, Clock::now() + limit, [&] { return found() || !state_->text_open[i]; });
  return found();
}

bool RunningProgram::wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) const {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    std::unique_lock lock(state_->m);
    if (state_->reader_done || state_->ended_locked() || Clock::now() >= deadline) {
      lock.unlock();
      return ready();
    }
    // Woken by output, or asking again after a short while.
    state_->changed.wait_until(lock, std::min(deadline, Clock::now() + ask_again));
  }
}

bool RunningProgram::type(std::string_view keys) const {
  return state_->terminal >= 0 && detail::type_keys(state_->terminal, keys);
}

// The master side reports the mode of the side the program holds.
bool RunningProgram::terminal_canonical() const {
  termios now{};
  return state_->terminal >= 0 && ::tcgetattr(state_->terminal, &now) == 0 && (now.c_lflag & ICANON) != 0;
}

bool RunningProgram::terminal_restored() const {
  termios now{};
  if (state_->terminal < 0 || ::tcgetattr(state_->terminal, &now) != 0) return false;
  const auto& before = state_->terminal_at_start;
  return now.c_lflag == before.c_lflag && now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag;
}

bool RunningProgram::signal(int sig, bool group) const { return state_->kill_now(sig, group); }

bool RunningProgram::handles_signal(int sig) const {
  if (!started()) return false;
  std::ifstream status("/proc/" + std::to_string(state_->pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

bool RunningProgram::signal_pending(int sig) const {
  if (!started()) return false;
  std::ifstream status("/proc/" + std::to_string(state_->pid) + "/status");
  bool pending = false;
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
      pending = pending || ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) != 0;
  return pending;
}

std::optional<int> RunningProgram::wait_exit(std::chrono::milliseconds limit) const { return state_->wait_end(limit); }

int RunningProgram::stop(int sig) { return state_->stop(sig); }

ProgramResult RunningProgram::finish(std::chrono::milliseconds limit) {
  ProgramResult r;
  if (!started()) return r;
  // Bounded: a program that hangs fails its test instead of holding the run.
  if (!state_->wait_end(limit)) state_->stop(SIGKILL);
  std::lock_guard lock(state_->m);
  if (state_->reaped) {
    r.status = status_of(*state_->wait_status);
    r.signal = WIFSIGNALED(*state_->wait_status) ? WTERMSIG(*state_->wait_status) : 0;
  }
  r.out = state_->texts[0];
  r.err = state_->texts[1];
  return r;
}

ProgramResult run_program(Launch launch, std::chrono::milliseconds limit) {
  return RunningProgram(std::move(launch)).finish(limit);
}

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args, const Environment& env) {
  return run_program(Launch{.program = program, .args = args, .env = env});
}

ProgramResult run_with_console(Launch launch, const std::vector<Prompt>& dialogue) {
  launch.in = Stream::terminal();
  RunningProgram p(std::move(launch));
  std::size_t searched = 0;  // stderr before this offset has been matched already
  for (const auto& exchange : dialogue) {
    if (!p.wait_for(Capture::err, exchange.question, searched)) break;
    searched = p.err().find(exchange.question, searched) + exchange.question.size();
    if (!p.type(exchange.answer + "\n")) break;
  }
  return p.finish();
}

ReadyProcess::ReadyProcess(std::string program, std::vector<std::string> args)
    : RunningProgram(Launch{
          .program = program, .args = std::move(args), .err = Stream::same_as_stdout(), .stop_signal = SIGTERM}) {
  if (!started()) throw std::runtime_error("cannot start " + program);
  // "ready" once the socket accepts clients.
  wait_for(Capture::out, "\n");
  const auto got = output();
  if (!got.starts_with("ready\n")) {
    stop(SIGKILL);
    throw std::runtime_error(program + " did not start: " + got);
  }
}

}  // namespace zv::testkit
