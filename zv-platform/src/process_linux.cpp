// Process control on Linux: kill(2), /proc and posix_spawn.
#include <zv/platform/files.hpp>
#include <zv/platform/process.hpp>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>
#include <utility>

// Finds out which processes live, ends and starts them, largely through /proc, since the path
// behind /proc/self/exe is both what a new child runs and what tells a process of this program
// from a stranger. A detached start leaves a secret in a pipe that the child reads to its end, and
// returns the child's pid without waiting. The caller stays the parent, so an ended child remains
// a zombie until one of the waiting functions reaps it, and its status can be collected only once.
extern char** environ;

namespace zv::platform::process {
namespace {

std::string errno_text(int e) { return std::strerror(e); }

// A descriptor closed when it goes out of scope.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int f) : fd(f) {}
  // The source is left at -1, so its destructor closes nothing and the descriptor keeps a single
  // owner.
  Descriptor(Descriptor&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Descriptor& operator=(Descriptor&& o) noexcept {
    // Without this test a self-assignment would close the very descriptor it is meant to keep.
    if (this != &o) {
      if (fd >= 0) ::close(fd);
      fd = std::exchange(o.fd, -1);
    }
    return *this;
  }
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads the link without following it. It gives nothing when the process is gone or its link may
// not be read.
std::optional<std::string> exe_of(const std::string& proc_entry) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink(proc_entry, ec);
  if (ec) return std::nullopt;
  return target.string();
}

// The state letter of /proc/<pid>/stat, after the command name in parentheses.
char state_of(Pid pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name may itself hold parentheses, so the last one counts: in "12 (a) b) S" it is at index
  // 8, and the state letter S at index 10.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return '?';
  return text[close + 2];
}

}  // namespace

Pid current_pid() { return static_cast<Pid>(::getpid()); }

std::size_t descriptor_limit() {
  rlimit r{};
  // No limit and a failed query both come out as the largest size_t, so a caller taking a minimum
  // needs no special case.
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(r.rlim_cur);
}

bool alive(Pid pid) {
  // To kill, 0 means the caller's own process group, and a value above the pid_t range would turn
  // negative: 4294967295 becomes -1, which addresses every process it may signal.
  if (pid == 0 || pid > static_cast<Pid>(std::numeric_limits<pid_t>::max())) return false;
  // Signal 0 only probes. EPERM means that the process exists but belongs to someone else, so it
  // counts as alive.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A zombie still answers the probe, hence the look at its state. An unreadable state gives '?',
  // which counts as alive.
  const char st = state_of(pid);
  return st != 'Z' && st != 'X';
}

// Compares the link targets as text. Once an executable is deleted or replaced, Linux adds "
// (deleted)" to the link, so a process started from the old file does not match one started from
// the new file at that path.
bool is_this_program(Pid pid) {
  if (!alive(pid)) return false;
  auto mine = exe_of("/proc/self/exe");
  auto theirs = exe_of("/proc/" + std::to_string(pid) + "/exe");
  return mine && theirs && *mine == *theirs;
}

// Success means that SIGTERM was sent, not that the process has ended; wait_for_exit tells that.
std::expected<void, TerminateError> terminate_this_program(Pid pid) {
  using K = TerminateError::Kind;
  if (pid == 0 || pid > static_cast<Pid>(std::numeric_limits<pid_t>::max()))
    return std::unexpected(TerminateError{K::not_this_program, {}});
  // The handle names the process that has this id now; if it ends and the id is reused after
  // the check below, signalling through the handle fails instead of reaching the newcomer.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) {
    if (errno == ESRCH) return std::unexpected(TerminateError{K::not_this_program, {}});
    return std::unexpected(TerminateError{K::failed, errno_text(errno)});
  }
  const bool ours = is_this_program(pid);
  int rc = 0;
  int err = 0;
  if (ours) {
    rc = static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0));
    // Saved at once, because the close below may overwrite errno.
    err = errno;
  }
  ::close(fd);
  if (!ours || (rc != 0 && err == ESRCH)) return std::unexpected(TerminateError{K::not_this_program, {}});
  if (rc != 0) return std::unexpected(TerminateError{K::failed, errno_text(err)});
  return {};
}

// Looks every 20 ms, and at least once even with a zero limit. With 50 ms the looks fall at about
// 0, 20, 40 and 60, and the last one gives up. Reaping here discards the status, so
// child_exit_status finds nothing for that child afterwards.
bool wait_for_exit(Pid pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Our own child stays a zombie until reaped; reap it so that it reads as ended.
    ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
    if (!alive(pid)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::expected<Pid, std::string> spawn_self_detached(const std::vector<std::string>& args,
                                                    const std::optional<std::filesystem::path>& output,
                                                    const std::vector<std::string>& extra_env,
                                                    const std::optional<std::string>& secret) {
  auto exe = exe_of("/proc/self/exe");
  if (!exe) return std::unexpected(std::string("cannot find this program's executable"));

  // The secret waits in the pipe, its write end closed before the child starts: the child reads
  // it to the end at once, and nothing of it is left in the child's environment.
  Descriptor secret_pipe;
  if (secret) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
    secret_pipe.fd = ends[0];
    Descriptor write_end{ends[1]};
    // An empty pipe takes up to PIPE_BUF bytes without blocking. Nobody reads yet, so a write that
    // had to wait for room would hang this process.
    if (secret->size() > PIPE_BUF) return std::unexpected(std::string("secret too long for a pipe"));
    const auto n = ::write(write_end.fd, secret->data(), secret->size());
    if (n < 0 || static_cast<std::size_t>(n) != secret->size()) return std::unexpected(errno_text(n < 0 ? errno : EIO));
    // dup2 onto itself would keep close-on-exec set.
    if (secret_pipe.fd == inherited_secret_descriptor) {
      // Asks for the lowest free descriptor above the target; the assignment below then closes the
      // old one.
      const int moved = ::fcntl(secret_pipe.fd, F_DUPFD_CLOEXEC, inherited_secret_descriptor + 1);
      if (moved < 0) return std::unexpected(errno_text(errno));
      secret_pipe = Descriptor{moved};
    }
  }

  // The log is the program's own file: opened here, so that a link planted in its place is
  // replaced rather than written through.
  files::WriteFile log;
  if (output) {
    auto opened = files::WriteFile::open(*output, files::WriteFile::Create::append_own, 0600);
    if (!opened) return std::unexpected(errno_text(opened.error()));
    log = std::move(*opened);
  }

  // The child carries these actions out in the order they are added, so each may rely on the ones
  // before it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (log.is_open()) {
    posix_spawn_file_actions_adddup2(&actions, log.descriptor(), 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // Must follow the setup of descriptor 1, so that errors go wherever the output goes.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The copy made by dup2 lacks close-on-exec and so survives into the new program, unlike the
  // original.
  if (secret_pipe.fd >= 0) posix_spawn_file_actions_adddup2(&actions, secret_pipe.fd, inherited_secret_descriptor);
  // Nothing else of the launcher's: a pipe the launcher writes to (`start | cat`) must end when
  // the launcher does, not when the background child does.
  posix_spawn_file_actions_addclosefrom_np(&actions, secret_pipe.fd >= 0 ? inherited_secret_descriptor + 1 : 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own detaches the child from the launcher's terminal, whose hang-up or Ctrl+C
  // then does not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  std::vector<std::string> argv_text;
  argv_text.push_back(*exe);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once argv_text is complete: a later insertion could move the strings
  // and leave them dangling.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** e = environ; e && *e; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t child = 0;
  const int rc = ::posix_spawn(&child, exe->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return std::unexpected(errno_text(rc));
  return static_cast<Pid>(child);
}

// Takes over the descriptor and closes it on every return. The reading ends only when no write end
// of the pipe is open any more.
std::expected<std::string, std::string> take_inherited_secret(int fd, std::size_t limit) {
  Descriptor owned{fd};
  std::string text;
  char buf[256];
  for (;;) {
    const auto n = ::read(owned.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    // The text never exceeds the limit, so the subtraction cannot wrap. With a limit of 300, a
    // first read of 256 leaves 44: another 44 bytes still fit, 45 are an error.
    if (static_cast<std::size_t>(n) > limit - text.size())
      return std::unexpected("the secret is longer than " + std::to_string(limit) + " bytes");
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

std::expected<std::vector<std::string>, std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return std::unexpected(std::string("cannot read this process's arguments"));
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    // Each argument ends in a NUL, so empty ones are kept: "zv\0run\0\0" splits into "zv", "run"
    // and "", and the program name is dropped at the end.
    const auto end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

// The child shares this process's terminal, streams and environment, and the call blocks until it
// ends.
std::expected<int, std::string> run_self_and_wait(const std::vector<std::string>& args) {
  auto exe = exe_of("/proc/self/exe");
  if (!exe) return std::unexpected(std::string("cannot find this program's executable"));
  std::vector<std::string> argv_text;
  argv_text.push_back(*exe);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int rc = ::posix_spawn(&child, exe->c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return std::unexpected(errno_text(rc));
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno_text(errno));
  }
  // The shell's convention for a death by signal: SIGTERM, number 15, gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace zv::platform::process

namespace zv::platform::process {

std::optional<std::string> child_exit_status(Pid pid) {
  int status = 0;
  // WNOHANG returns 0 while the child runs and -1 when it is no child or was already reaped; both
  // give nothing.
  if (::waitpid(static_cast<pid_t>(pid), &status, WNOHANG) != static_cast<pid_t>(pid)) return std::nullopt;
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace zv::platform::process
