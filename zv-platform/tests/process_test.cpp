// Running this program again and waiting for it: the child's exit status, or 128 plus the signal
// that ended it. The child is this test program, told by the environment what to do.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <zv/platform/process.hpp>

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

}  // namespace
