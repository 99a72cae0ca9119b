// Running this program again and waiting for it: the child's exit status, or 128 plus the signal
// that ended it. The child is this test program, told by the environment what to do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <zv/platform/process.hpp>

namespace process_test {

namespace {

namespace pp = zv::platform::process;

// Does something only when a parent test asked for it through the environment.
TEST(RunSelfChild, EndsAsAsked) {
  const char* how = std::getenv("ZV_PROCESS_TEST_CHILD");
  if (how == nullptr) GTEST_SKIP() << "runs as a child only";
  if (std::string(how) == "signal") std::raise(SIGTERM);
  if (std::string(how) == "arguments") {
    const std::vector<std::string> expected{"--gtest_filter=RunSelfChild.EndsAsAsked", "two words", ""};
    auto args = pp::own_arguments();
    std::_Exit(args && *args == expected ? 0 : 1);
  }
  if (std::string(how) == "secret") {
    // Tells the parent what it was handed, and whether its environment shows it.
    auto secret = pp::take_inherited_secret(pp::inherited_secret_descriptor, 64);
    std::ifstream in("/proc/self/environ", std::ios::binary);
    const std::string environ_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("\nsecret=%s\nin-environ=%s\n", secret ? secret->c_str() : secret.error().c_str(),
                secret && !secret->empty() && environ_text.find(*secret) != std::string::npos ? "yes" : "no");
    std::fflush(stdout);
    std::_Exit(secret ? 0 : 1);
  }
  std::_Exit(std::atoi(how));
}

TEST(RunSelfAndWait, ReturnsTheChildsStatusOr128PlusItsSignal) {
  struct Case {
    const char* how;
    int expected;
  };
  for (const Case c : {Case{"0", 0}, Case{"3", 3}, Case{"signal", 128 + SIGTERM}}) {
    SCOPED_TRACE(c.how);
    ::setenv("ZV_PROCESS_TEST_CHILD", c.how, 1);
    auto status = pp::run_self_and_wait({"--gtest_filter=RunSelfChild.EndsAsAsked"});
    ::unsetenv("ZV_PROCESS_TEST_CHILD");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, c.expected);
  }
}

TEST(OwnArguments, AreTheArgumentsAfterTheProgramNameExactlyAsReceived) {
  ::setenv("ZV_PROCESS_TEST_CHILD", "arguments", 1);
  auto status = pp::run_self_and_wait({"--gtest_filter=RunSelfChild.EndsAsAsked", "two words", ""});
  ::unsetenv("ZV_PROCESS_TEST_CHILD");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0);
}

// A secret handed to a background child reaches it through an inherited pipe: the child reads
// it, and its environment, readable by others of the user for the child's whole life, never held
// it. The child's log is its own file: a link planted in its place is replaced.
TEST(SpawnSelfDetached, HandsASecretThroughAPipeNotTheEnvironment) {
  char dir_template[] = "/tmp/zv-process-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir = dir_template;
  const auto log = dir / "child.log";
  const auto elsewhere = dir / "elsewhere";
  std::ofstream(elsewhere) << "precious";
  std::filesystem::create_symlink(elsewhere, log);
  const std::string secret = "0011223344556677";
  auto pid = pp::spawn_self_detached({"--gtest_filter=RunSelfChild.EndsAsAsked"}, log, {"ZV_PROCESS_TEST_CHILD=secret"},
                                     secret);
  ASSERT_TRUE(pid) << pid.error();
  std::optional<std::string> status;
  for (int i = 0; i < 2000 && !status; ++i) {
    status = pp::child_exit_status(*pid);
    if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(status) << "the child did not end";
  std::ifstream in(log);
  const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(*status, "exit status: 0") << out;
  EXPECT_NE(out.find("\nsecret=" + secret + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nin-environ=no\n"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::is_symlink(log));
  std::ifstream kept(elsewhere);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "precious");
  std::filesystem::remove_all(dir);
}

TEST(TakeInheritedSecret, ReadsToTheEndWithinItsBound) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "0123456789", 10), 10);
  ::close(ends[1]);
  auto too_long = pp::take_inherited_secret(ends[0], 9);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "the secret is longer than 9 bytes");
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "0123456789", 10), 10);
  ::close(ends[1]);
  auto fits = pp::take_inherited_secret(ends[0], 10);
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(*fits, "0123456789");
}

}  // namespace

}  // namespace process_test
