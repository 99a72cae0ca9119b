#pragma once
// What the end-to-end tests of the `ble` commands share besides the virtual adapter's process
// (zv/testkit/virtual_adapter_process.hpp): a run of the program in the background with its
// streams in files, and a bounded wait for a condition. Every process a test starts is stopped
// when its object goes, whatever the test's outcome.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zv/testkit/patience.hpp>

#include "../../tests/spine/run_program.hpp"

namespace zv::cli::commands::ble::testing {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls `ready` every 20 ms until it holds or `limit` passes.
template <class F>
bool eventually(F ready, std::chrono::milliseconds limit = zv::testkit::hang_limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The program started in the background; its stdout and stderr go to files.
class Background {
 public:
  Background(const std::filesystem::path& folder, std::string name, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env) {
    out_ = folder / (name + ".out");
    err_ = folder / (name + ".err");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_ = zv::cli::testing::spawn_program(ZV_PROGRAM, args, env, &fa);
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Background() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }
  void signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // Whether it handles `sig` itself now (the kernel's SigCgt mask): a signal sent before would
  // have ended it instead.
  bool catches(int sig) const {
    if (pid_ <= 0) return false;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
  }
  // The exit status once it ended within `limit`, else -1 (it keeps running).
  int wait(std::chrono::milliseconds limit = zv::testkit::hang_limit) {
    if (pid_ <= 0) return status_;
    int st = 0;
    const bool ended = eventually([&] { return ::waitpid(pid_, &st, WNOHANG) == pid_; }, limit);
    if (!ended) return -1;
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace zv::cli::commands::ble::testing
