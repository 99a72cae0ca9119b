#pragma once
// What the end-to-end tests of `ble session` share: small file helpers, and the program run on
// a pseudo-terminal that a test types into.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <zv/testkit/patience.hpp>

namespace zv::cli::testing {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// The first of `parts` that does not stand in `text` after the ones before it, or nothing when
// all stand there in this order.
inline std::optional<std::string> missing_in_order(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const auto& part : parts) {
    const auto found = text.find(part, at);
    if (found == std::string::npos) return part;
    at = found + part.size();
  }
  return std::nullopt;
}

// The text without its colours and other terminal escapes.
inline std::string plain(const std::string& text) {
  static const std::regex escape("\x1b\\[[0-9;?]*[A-Za-z]");
  return std::regex_replace(text, escape, "");
}

// A program on a pseudo-terminal (stdin, and stdout/stderr too when `all`) that the test types
// into; the terminal's settings can be read after the program ended.
class PtyProgram {
 public:
  PtyProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, bool all) {
    winsize ws{30, 100, 0, 0};
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    ::tcgetattr(slave_, &before_);
    int out_pipe[2] = {-1, -1};
    if (!all && ::pipe(out_pipe) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, slave_, 0);
    posix_spawn_file_actions_adddup2(&fa, all ? slave_ : out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, slave_, 2);
    posix_spawn_file_actions_addclose(&fa, master_);
    if (!all) posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<std::string> argv_s{ZV_PROGRAM};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, ZV_PROGRAM, &fa, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (!all) {
      ::close(out_pipe[1]);
      out_fd_ = out_pipe[0];
    }
  }
  ~PtyProgram() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, out_fd_})
      if (fd >= 0) ::close(fd);
  }
  bool started() const { return pid_ > 0; }
  // Reads the program's output until `ready` holds or `limit` passed.
  bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit = zv::testkit::hang_limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pump(static_cast<int>(left.count()));
    }
    return true;
  }
  // Reads until `text` has appeared in the terminal's output (from `from` on) or `limit` passed.
  bool wait_for(const std::string& text, std::chrono::milliseconds limit = zv::testkit::hang_limit,
                std::size_t from = 0) {
    return wait_until([&] { return screen_.find(text, from) != std::string::npos; }, limit);
  }
  void type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }
  // The exit status (or 128 + signal) once the program ended within `limit`, else -1.
  int wait_exit(std::chrono::milliseconds limit = zv::testkit::hang_limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int ws = 0;
      const pid_t r = ::waitpid(pid_, &ws, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        pump(50);
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
      }
      pump(50);
    }
    return -1;
  }
  // The line editor has the terminal in its own (non-canonical) mode. It draws its prompt a
  // moment before it switches, and until then the terminal itself would take keys such as
  // Ctrl+C; the test waits for both before it types them.
  bool editor_reading() const {
    termios now{};
    return ::tcgetattr(slave_, &now) == 0 && (now.c_lflag & ICANON) == 0;
  }
  const std::string& screen() const { return screen_; }
  const std::string& out() const { return out_; }
  // The terminal's mode bits are back to what they were before the program started.
  bool terminal_restored() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now.c_lflag == before_.c_lflag && now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag;
  }

 private:
  void pump(int timeout_ms) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {out_fd_, POLLIN, 0}};
    const int n = ::poll(fds, out_fd_ >= 0 ? 2 : 1, std::min(timeout_ms, 100));
    if (n <= 0) return;
    char buf[4096];
    if (fds[0].revents & POLLIN) {
      const auto got = ::read(master_, buf, sizeof buf);
      if (got > 0) screen_.append(buf, static_cast<std::size_t>(got));
    }
    if (out_fd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
      const auto got = ::read(out_fd_, buf, sizeof buf);
      if (got > 0) out_.append(buf, static_cast<std::size_t>(got));
    }
  }
  int master_ = -1, slave_ = -1, out_fd_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  termios before_{};
  std::string screen_, out_;
};


}  // namespace zv::cli::testing
