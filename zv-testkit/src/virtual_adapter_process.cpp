#include <zv/testkit/virtual_adapter_process.hpp>

#include <csignal>
#include <stdexcept>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zv::testkit {

VirtualAdapterProcess::VirtualAdapterProcess(std::string program, std::string socket_path, std::string mode,
                                             std::vector<std::string> extra_args)
    : path_(std::move(socket_path)) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::string mode_flag = "--mode";
  std::vector<char*> argv{program.data(), path_.data(), mode_flag.data(), mode.data()};
  for (auto& a : extra_args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start " + program);
  }
  std::string got;
  pollfd p{out[0], POLLIN, 0};
  while (got.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
    char buf[64];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (got != "ready\n") {
    stop(SIGKILL);
    throw std::runtime_error("the virtual adapter did not start: " + got);
  }
}

VirtualAdapterProcess::~VirtualAdapterProcess() { stop(SIGTERM); }

int VirtualAdapterProcess::stop(int sig) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, sig);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

}  // namespace zv::testkit
