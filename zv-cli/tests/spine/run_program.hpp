#pragma once
// Runs the built `zentravoke` as a whole process with a chosen environment and collects its
// exit status, stdout and stderr.

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <zv/testkit/patience.hpp>

namespace zv::cli::testing {

struct ProgramResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The whole environment of a program under test: home and XDG folders inside `home`, a plain
// PATH, no leak check (the program ends with _Exit), then `extra`, which may replace any of them.
inline std::map<std::string, std::string> program_env(const std::filesystem::path& home,
                                                      const std::map<std::string, std::string>& extra = {}) {
  std::map<std::string, std::string> env{
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
      {"XDG_CACHE_HOME", (home / "xdg-cache").string()},
      {"PATH", "/usr/bin:/bin"},
      {"ASAN_OPTIONS", "detect_leaks=0"},
  };
  for (const auto& [k, v] : extra) env.insert_or_assign(k, v);
  return env;
}

// Starts `exe` with `args` (without the program name) and exactly the variables of `env`,
// its files set up by `fa`. The child's pid, or -1.
inline pid_t spawn_program(const std::string& exe, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, const posix_spawn_file_actions_t* fa) {
  std::vector<std::string> argv_s{exe};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, exe.c_str(), fa, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

inline ProgramResult run_program(const std::string& exe, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env) {
  ProgramResult r;
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  posix_spawn_file_actions_addclose(&fa, err_pipe[0]);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);

  const pid_t pid = spawn_program(exe, args, env, &fa);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (pid < 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return r;
  }
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_count = 2;
  while (open_count > 0) {
    // Bounded: a program that hangs fails the test instead of blocking it forever.
    if (::poll(fds, 2, zv::testkit::hang_limit_ms) <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  // Bounded too: a program that closed its output but does not end is killed (status 137).
  int ws = 0;
  for (int waited_ms = 0;; waited_ms += 10) {
    const pid_t done = ::waitpid(pid, &ws, WNOHANG);
    if (done == pid || done < 0) break;
    if (waited_ms >= zv::testkit::hang_limit_ms) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &ws, 0);
      break;
    }
    ::usleep(10000);
  }
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  return r;
}

}  // namespace zv::cli::testing
