#pragma once
// Runs the built program with a pseudo-terminal as its standard input, so that it sees a
// console, while stdout and stderr stay separate pipes. Each answer is typed once its
// question has appeared on stderr.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <zv/testkit/patience.hpp>

#include "../spine/run_program.hpp"

namespace zv::cli::testing {

struct Exchange {
  std::string question;  // a text the program writes on stderr
  std::string answer;    // typed, followed by a line end
};

inline ProgramResult run_with_console(const std::string& exe, const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& env,
                                      const std::vector<Exchange>& dialogue) {
  ProgramResult r;
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return r;

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, slave, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  for (int fd : {master, slave, out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
    posix_spawn_file_actions_addclose(&fa, fd);
  }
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
  int rc = ::posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(slave);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    for (int fd : {master, out_pipe[0], err_pipe[0]}) ::close(fd);
    return r;
  }

  std::size_t next = 0;        // the next exchange of the dialogue
  std::size_t searched = 0;    // stderr before this offset has been matched already
  std::string echo;            // what the terminal echoed; drained so the pty never fills
  pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {master, POLLIN, 0}};
  std::string* sinks[3] = {&r.out, &r.err, &echo};
  int open_pipes = 2;
  while (open_pipes > 0) {
    // Bounded: a program that waits for an answer never given fails the test.
    if (::poll(fds, 3, zv::testkit::hang_limit_ms) <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (i == 2) {
        fds[i].fd = -1;  // the master stays open until the end; only stop polling it
        continue;
      }
      ::close(fds[i].fd);
      fds[i].fd = -1;
      --open_pipes;
    }
    while (next < dialogue.size()) {
      auto at = r.err.find(dialogue[next].question, searched);
      if (at == std::string::npos) break;
      searched = at + dialogue[next].question.size();
      std::string line = dialogue[next].answer + "\n";
      if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
      ++next;
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0 && f.fd != master) ::close(f.fd);
  }
  ::close(master);
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  return r;
}

}  // namespace zv::cli::testing
