// Outside programs on Linux: posix_spawnp with two pipes, poll(2) on both while the child runs,
// and a process group of the child's own when it has a time limit.
#include <zv/platform/child_process.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

extern char** environ;

namespace zv::platform::child_process {
namespace {

using Clock = std::chrono::steady_clock;

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::vector<std::string> merged_env(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> vars;
  std::vector<std::string> order;
  auto put = [&](std::string entry) {
    const auto eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    if (!vars.contains(name)) order.push_back(name);
    vars[name] = std::move(entry);
  };
  for (char** e = environ; e && *e; ++e) put(*e);
  for (const auto& e : extra) put(e);
  std::vector<std::string> out;
  out.reserve(order.size());
  for (const auto& n : order) out.push_back(vars[n]);
  return out;
}

void append_bounded(std::string& to, bool& truncated, const char* data, std::size_t n, std::size_t max) {
  const std::size_t room = to.size() < max ? max - to.size() : 0;
  if (n > room) truncated = true;
  to.append(data, std::min(n, room));
}

}  // namespace

std::string describe_wait_status(int st) {
  if (WIFEXITED(st)) {
    const unsigned code = static_cast<unsigned>(WEXITSTATUS(st));
    if (code & 0x80000000u) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", code);
      return std::string("exit code: 0x") + hex;
    }
    return "exit code: " + std::to_string(code);
  }
  if (WIFSIGNALED(st)) return "signal: " + std::to_string(WTERMSIG(st));
  return "wait status: " + std::to_string(st);
}

std::expected<RunResult, std::string> run(const RunRequest& req) {
  if (req.argv.empty()) return std::unexpected(std::string("no program given"));
  std::array<int, 2> out_pipe{-1, -1};
  std::array<int, 2> err_pipe{-1, -1};
  if (req.capture) {
    if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    if (::pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
      const int e = errno;
      ::close(out_pipe[0]);
      ::close(out_pipe[1]);
      return std::unexpected(std::string(std::strerror(e)));
    }
  }
  Fd out_r(out_pipe[0]), out_w(out_pipe[1]), err_r(err_pipe[0]), err_w(err_pipe[1]);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (req.capture) {
    posix_spawn_file_actions_adddup2(&fa, out_w.fd, 1);
    posix_spawn_file_actions_adddup2(&fa, err_w.fd, 2);
  }
  if (req.working_dir) posix_spawn_file_actions_addchdir_np(&fa, req.working_dir->c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (req.limit) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  sigset_t none, all_default;
  sigemptyset(&none);
  sigemptyset(&all_default);
  sigaddset(&all_default, SIGPIPE);
  sigaddset(&all_default, SIGINT);
  sigaddset(&all_default, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all_default);
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> args = req.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = merged_env(req.extra_env);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0].c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  out_w.reset();
  err_w.reset();

  RunResult result;
  const auto deadline = req.limit ? Clock::now() + *req.limit : Clock::time_point::max();
  bool exited = false;
  bool lost_status = false;
  int wait_status = 0;
  std::array<char, 65536> buf{};
  for (;;) {
    if (!exited) {
      const pid_t w = ::waitpid(pid, &wait_status, WNOHANG);
      if (w == pid) exited = true;
      // Reaped elsewhere (SIGCHLD ignored): the child is gone and its status lost.
      if (w < 0 && errno != EINTR) {
        exited = true;
        lost_status = true;
      }
    }
    const bool pipes_open = out_r.fd >= 0 || err_r.fd >= 0;
    if (exited && !pipes_open) break;
    if (req.limit && Clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      if (!exited) ::waitpid(pid, &wait_status, 0);
      result.timed_out = true;
      return result;
    }
    // Wake at least every 5 ms to notice the end of a child that keeps no pipe open.
    int wait_ms = 5;
    if (req.limit) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = static_cast<int>(std::clamp<long long>(left, 0, 5));
    }
    if (!pipes_open) {
      ::poll(nullptr, 0, wait_ms);
      continue;
    }
    std::array<pollfd, 2> fds{pollfd{out_r.fd, POLLIN, 0}, pollfd{err_r.fd, POLLIN, 0}};
    const int n = ::poll(fds.data(), fds.size(), wait_ms);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[i].fd, buf.data(), buf.size());
      if (got > 0) {
        if (i == 0)
          append_bounded(result.out, result.out_truncated, buf.data(), static_cast<std::size_t>(got), req.max_capture);
        else
          append_bounded(result.err, result.err_truncated, buf.data(), static_cast<std::size_t>(got), req.max_capture);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        (i == 0 ? out_r : err_r).reset();
      }
    }
  }
  if (!exited && ::waitpid(pid, &wait_status, 0) < 0) lost_status = true;
  if (lost_status) {
    result.status = "exit status unknown";
    return result;
  }
  result.success = WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
  result.status = describe_wait_status(wait_status);
  return result;
}

}  // namespace zv::platform::child_process
