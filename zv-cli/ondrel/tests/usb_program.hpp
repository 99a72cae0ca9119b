#pragma once
// The built program against a virtual USB adapter in a process of its own (the `virtual` USB
// backend), for the end-to-end tests of the `ondrel` family.

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <zv/testkit/patience.hpp>
#include <zv/testkit/ready_process.hpp>

#include "../../tests/cloud_e2e/pty_program.hpp"
#include "../../tests/spine/temp_dir.hpp"

namespace zv::cli::testing {

inline const std::string exe = ZV_BINARY_DIR "/zv-cli/zentravoke";

inline std::string red(const std::string& s) { return "\x1b[31m" + s + "\x1b[39m\n"; }
inline std::string green(const std::string& s) { return "\x1b[32m" + s + "\x1b[39m\n"; }
inline std::string cyan(const std::string& s) { return "\x1b[36m" + s + "\x1b[39m\n"; }
inline std::string dim(const std::string& s) { return "\x1b[2m" + s + "\x1b[0m\n"; }

// Runs the program; `during` runs once `trigger` has appeared on its stdout. With `interrupt_after`,
// the program then gets Ctrl+C (SIGINT) once that text has followed on its stdout.
inline ProgramResult run_streaming(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                                   const std::function<void(pid_t)>& during,
                                   const std::string& trigger = "Press Ctrl-C to stop.",
                                   const std::string& interrupt_after = {}) {
  ProgramResult r;
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addclose(&fa, err[0]);
  const pid_t pid = spawn_program(exe, args, env, &fa);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(err[1]);
  bool started = false;
  bool interrupted = false;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0 && ::poll(fds, 2, zv::testkit::hang_limit_ms) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      sinks[i]->append(buf, static_cast<std::size_t>(n));
    }
    if (!started && r.out.find(trigger) != std::string::npos) {
      started = true;
      during(pid);
    }
    if (started && !interrupted && !interrupt_after.empty() && r.out.find(interrupt_after) != std::string::npos) {
      interrupted = true;
      ::kill(pid, SIGINT);
    }
  }
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// One virtual USB host with its adapters, and the program pointed at it.
class UsbProgram {
 public:
  explicit UsbProgram(std::vector<std::string> adapter_args = {})
      : socket_((dir_.path() / "usb.sock").string()),
        adapter_(ZV_VIRTUAL_USB_ADAPTER_PROGRAM, with(socket_, adapter_args)) {
    env_ = {{"HOME", dir_.path().string()}, {"ZENTRAVOKE_USB_BACKEND", "virtual:" + socket_}, {"NO_COLOR", ""}};
    env_.erase("NO_COLOR");
  }
  ProgramResult run(std::vector<std::string> args) { return run_program(exe, args, env_); }
  // Runs the program; `during` runs once `trigger` has appeared on its stdout.
  ProgramResult run_streaming(std::vector<std::string> args, const std::string& trigger,
                              const std::function<void(pid_t)>& during) {
    return testing::run_streaming(args, env_, during, trigger);
  }
  const std::filesystem::path& home() const { return dir_.path(); }
  ProgramResult run_console(std::vector<std::string> args, const std::vector<Exchange>& dialogue) {
    return run_with_console(exe, args, env_, dialogue);
  }

 private:
  static std::vector<std::string> with(const std::string& socket, std::vector<std::string> args) {
    args.insert(args.begin(), socket);
    return args;
  }
  TempDir dir_;
  std::string socket_;
  zv::testkit::ReadyProcess adapter_;
  std::map<std::string, std::string> env_;
};

}  // namespace zv::cli::testing
