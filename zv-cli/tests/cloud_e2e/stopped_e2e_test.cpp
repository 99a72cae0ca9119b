// End-to-end: a command that waits for the configuration's lock, which another process holds, is
// stopped by a signal at once: it ends as the signal ends a program, says nothing, and the
// configuration file stays as it was. Without a signal it waits for the lock as before.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "cloud_program.hpp"

namespace zv::cli::testing {
namespace stopped_e2e_test {

using namespace std::chrono_literals;
using zv::testkit::Capture;
using zv::testkit::Launch;
using zv::testkit::RunningProgram;
using zv::testkit::Stream;

std::string contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether some process waits for a lock on the file `path` (a blocked waiter in /proc/locks).
bool lock_awaited(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

// A second process that holds the lock on `path` (as another zentravoke does while it saves)
// until it goes: flock(1) holds it itself (-o: the shell it runs has no copy), and the whole
// group goes at the end.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path)
      : p_(Launch{.program = "/usr/bin/flock",
                  .args = {"-o", path, "sh", "-c", "echo held; exec sleep 600"},
                  .new_session = true}) {}
  ~LockHolder() { release(); }
  bool holds() const { return p_.wait_for(Capture::out, "held"); }
  void release() {
    if (p_.signal(SIGKILL, true)) (void)p_.wait_exit();
  }

 private:
  RunningProgram p_;
};

// The clean-up bound (1 s), after which the process would be ended for the command: a stopped
// wait ends by itself well before it.
constexpr auto ended_within = 1000ms;

// One line per stopped run on the test's output (ctest -V shows it).
void log_stop_row(const std::string& what, int sig, int status, std::chrono::steady_clock::duration took) {
  std::cout << "stop row | " << what << ", " << (sig == SIGINT ? "SIGINT" : "SIGTERM") << " | status " << status
            << " | ended " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms after the signal" << std::endl;
}

TEST_F(CloudProgram, ASignalEndsALogoutThatWaitsForTheConfigurationLock) {
  log_in();
  const auto lock = config.string() + ".lock";
  const std::string before = contents(config);
  ASSERT_NE(before.find(token), std::string::npos) << "the login's token is kept in the file here";
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    LockHolder holder(lock);
    ASSERT_TRUE(holder.holds());
    RunningProgram logout(Launch{.program = exe, .args = {"logout"}, .env = env});
    ASSERT_TRUE(logout.wait_until([&] { return lock_awaited(lock); })) << logout.err();
    ASSERT_TRUE(logout.signal(sig));
    const auto signalled = std::chrono::steady_clock::now();
    const auto status = logout.wait_exit();
    const auto took = std::chrono::steady_clock::now() - signalled;
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + sig) << logout.out() << logout.err();
    EXPECT_LT(took, ended_within) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    log_stop_row("logout waiting for the configuration lock", sig, *status, took);
    EXPECT_EQ(logout.out(), "");
    EXPECT_EQ(logout.err(), "");
    holder.release();
    EXPECT_EQ(contents(config), before) << "the stopped logout left the configuration as it was";
  }
  // Without a signal the logout waits for the lock and then logs out.
  {
    LockHolder holder(lock);
    ASSERT_TRUE(holder.holds());
    RunningProgram logout(Launch{.program = exe, .args = {"logout"}, .env = env});
    ASSERT_TRUE(logout.wait_until([&] { return lock_awaited(lock); })) << logout.err();
    holder.release();
    EXPECT_EQ(logout.wait_exit(), 0) << logout.err();
    EXPECT_EQ(logout.out(), green("Logged out."));
  }
  EXPECT_EQ(contents(config).find(token), std::string::npos);
}

// A signal while a cloud request waits for the cloud's answer ends the command at once: the
// transfer runs on the blocking pool, which the stopped command does not wait for.
TEST_F(CloudProgram, ASignalEndsACommandWhoseCloudRequestWaitsForItsAnswer) {
  log_in();
  std::mutex m;
  std::condition_variable cv;
  bool arrived = false, released = false;
  stub.handle(Origin::api, "/get-user-role", [&](const zv::testkit::RecordedRequest&) {
    std::unique_lock lk(m);
    arrived = true;
    cv.notify_all();
    cv.wait(lk, [&] { return released; });
    return StubReply::json({{"role", "guest"}});
  });
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    {
      std::lock_guard lk(m);
      arrived = false;
    }
    RunningProgram p(Launch{.program = exe, .args = {"capabilities"}, .env = env});
    ASSERT_TRUE(p.wait_until([&] {
      std::lock_guard lk(m);
      return arrived;
    })) << p.err();
    ASSERT_TRUE(p.signal(sig));
    const auto signalled = std::chrono::steady_clock::now();
    const auto status = p.wait_exit();
    const auto took = std::chrono::steady_clock::now() - signalled;
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + sig) << p.out() << p.err();
    EXPECT_LT(took, ended_within) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    log_stop_row("capabilities waiting for the cloud's answer", sig, *status, took);
    EXPECT_EQ(p.out(), "");
    EXPECT_EQ(p.err(), "");
  }
  {
    std::lock_guard lk(m);
    released = true;
  }
  cv.notify_all();
}

}  // namespace stopped_e2e_test
}  // namespace zv::cli::testing
