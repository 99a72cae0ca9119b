#pragma once
// What the end-to-end tests of the `ble` commands share: the virtual adapter in a process of its
// own (its lines go to a file the test reads), a run of the program in the background with its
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
bool eventually(F ready, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// zv_virtual_adapter on `socket` with `args` after it.
class AdapterProcess {
 public:
  AdapterProcess(const std::filesystem::path& folder, std::string name, std::vector<std::string> args = {}) {
    socket_ = (folder / (name + ".sock")).string();
    out_ = folder / (name + ".out");
    err_ = folder / (name + ".err");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = ZV_VIRTUAL_ADAPTER_PROGRAM;
    std::vector<char*> argv{program.data(), socket_.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ready_ = pid_ > 0 && eventually([&] { return read_file(out_).starts_with("ready"); });
  }
  ~AdapterProcess() { stop(); }
  AdapterProcess(const AdapterProcess&) = delete;
  AdapterProcess& operator=(const AdapterProcess&) = delete;

  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  const std::string& socket() const { return socket_; }
  std::string output() const { return read_file(out_) + read_file(err_); }
  // Ends it with SIGTERM and waits; its lines stay readable.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string socket_;
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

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
  // The exit status once it ended within `limit`, else -1 (it keeps running).
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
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
