#pragma once
// A test kit server program (zv_virtual_adapter, zv_virtual_usb_adapter) as a child process: started
// with its arguments, awaited until it prints "ready", and stopped (SIGTERM) when the test is done.
// Its lines after "ready" are dropped, or kept in a file when the test names one.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <zv/testkit/patience.hpp>

extern char** environ;

namespace zv::testkit {

class ReadyProcess {
 public:
  // Throws std::runtime_error when the program cannot start or says no "ready" within the hang
  // limit.
  // With `output_file`, its stdout and stderr go to that file (created anew) and stay readable
  // through `output()`, also after it stopped.
  ReadyProcess(std::string program, std::vector<std::string> args, std::string output_file = {})
      : output_(std::move(output_file)) {
    int out[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (output_.empty()) {
      if (::pipe(out) != 0) throw std::runtime_error("pipe");
      posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
      posix_spawn_file_actions_addclose(&fa, out[0]);
    } else {
      posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    }
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (out[1] >= 0) ::close(out[1]);
    if (rc != 0) {
      if (out[0] >= 0) ::close(out[0]);
      pid_ = -1;
      throw std::runtime_error("cannot start " + program);
    }
    // "ready" once the socket accepts clients.
    const std::string got = output_.empty() ? first_line_of_pipe(out[0]) : first_line_of_file();
    if (!got.starts_with("ready\n")) {
      stop(SIGKILL);
      throw std::runtime_error(program + " did not start: " + got);
    }
  }
  ~ReadyProcess() { stop(SIGTERM); }
  ReadyProcess(const ReadyProcess&) = delete;
  ReadyProcess& operator=(const ReadyProcess&) = delete;

  pid_t pid() const { return pid_; }
  // What it printed so far (empty without an output file).
  std::string output() const {
    if (output_.empty()) return {};
    std::ifstream in(output_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Sends `sig` and waits for it; the wait status, or -1 when it was stopped already.
  int stop(int sig) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, sig);
    int status = 0;
    // Bounded: a server that does not end on its signal is killed, with a note, rather than
    // holding the test until the test runner gives up on it.
    const auto deadline = std::chrono::steady_clock::now() + hang_limit;
    for (;;) {
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || r < 0) break;
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "test kit: process %d did not end within %lld s of signal %d; killed\n",
                     static_cast<int>(pid_), static_cast<long long>(hang_limit.count()), sig);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return status;
  }

 private:
  static constexpr int ready_wait_ms = hang_limit_ms;

  static std::string first_line_of_pipe(int fd) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (got.find('\n') == std::string::npos && ::poll(&p, 1, ready_wait_ms) > 0) {
      char buf[64];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return got;
  }
  std::string first_line_of_file() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ready_wait_ms);
    for (;;) {
      auto got = output();
      if (got.find('\n') != std::string::npos || std::chrono::steady_clock::now() > deadline) return got;
      // An early end is final: nothing more will come.
      if (int st = 0; ::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return output();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string output_;
  pid_t pid_ = -1;
};

}  // namespace zv::testkit
