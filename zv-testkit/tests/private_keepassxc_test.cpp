// KeePassXC as a test peer beside other KeePassXCs: the one a user runs, another test's, another
// test run's. KeePassXC lets one instance run per temporary folder and user name (a lock file
// and a socket there), and the peer's environment names no user.

#include <csignal>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <zv/testkit/private_keepassxc.hpp>
#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>

namespace zv::testkit {
namespace {

namespace fs = std::filesystem;

// The process that holds the lock of every KeePassXC started without USER or TMPDIR.
pid_t default_lock_holder() {
  std::ifstream in("/tmp/keepassxc.lock");
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

TEST(PrivateKeePassXCs, TwoServeAtOnceBesideAnotherKeePassXC) {
  if (auto missing = PrivateKeePassXC::missing_programs()) GTEST_SKIP() << *missing;
  auto first = PrivateKeePassXC::start(PrivateKeePassXC::Bus::own);
  ASSERT_TRUE(first) << first.error();
  auto second = PrivateKeePassXC::start(PrivateKeePassXC::Bus::own);
  ASSERT_TRUE(second) << second.error();

  // Another KeePassXC, started plainly: the default temporary folder, no user name, no bus. It
  // takes the default lock, unless a KeePassXC elsewhere on the machine holds it; never one of
  // the peers.
  const fs::path home = test_home().path() / "plain-keepassxc";
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  RunningProgram other(Launch{.program = "/usr/bin/keepassxc",
                              .env = Environment{{"PATH", "/usr/bin:/bin"},
                                                 {"HOME", home.string()},
                                                 {"XDG_RUNTIME_DIR", (home / "run").string()},
                                                 {"QT_QPA_PLATFORM", "offscreen"}},
                              .stop_signal = SIGTERM});
  ASSERT_TRUE(other.started());
  if (!other.wait_until([&] { return default_lock_holder() == other.pid(); })) {
    const pid_t holder = default_lock_holder();
    EXPECT_TRUE(holder != (*first)->pid() && holder != (*second)->pid())
        << "a peer holds the lock of every KeePassXC started plainly, which said: " << other.out() << other.err();
  }

  // Both serve at once, each its own database, whatever the other does.
  ASSERT_TRUE((*first)->store("zentravoke-cli", "token", "in the first"));
  ASSERT_TRUE((*second)->store("zentravoke-cli", "token", "in the second"));
  EXPECT_EQ((*first)->lookup("zentravoke-cli", "token"), "in the first");
  EXPECT_EQ((*second)->lookup("zentravoke-cli", "token"), "in the second");
  ASSERT_TRUE((*first)->lock());
  EXPECT_EQ((*second)->lookup("zentravoke-cli", "token"), "in the second");
  ASSERT_TRUE((*first)->unlock());
  EXPECT_EQ((*first)->lookup("zentravoke-cli", "token"), "in the first");
}

}  // namespace
}  // namespace zv::testkit
