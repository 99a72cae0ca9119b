// The process's one exit when a command does not end as it should: an exception that escapes a
// command (as an Asio operation_aborted once did from a wait) is said as what it is and the
// process leaves through its exit with status 1, never by abort. Each case runs in a process of
// its own, as start_runtime ends the process.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/error.hpp>

#include <zv/cli/app/main.hpp>
#include <zv/cli/app/registry.hpp>

namespace zv::cli::app::main_test {

namespace {

asio::awaitable<std::optional<int>> admit(Context&) { co_return std::nullopt; }

asio::awaitable<int> aborted(std::vector<std::string>, Context&) {
  throw std::system_error(asio::error::operation_aborted);
  co_return 0;
}

const Family families[] = {{.word = "aborts", .hidden = true, .gate = admit, .run_words = aborted}};

[[noreturn]] void run_aborting_command() {
  std::string program = "zentravoke", word = "aborts";
  char* argv[] = {program.data(), word.data(), nullptr};
  main::start_runtime(families, 2, argv);
}

}  // namespace

TEST(StartRuntimeDeathTest, AnExceptionThatEscapesACommandIsSaidAndEndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_aborting_command(), ::testing::ExitedWithCode(1),
              "zentravoke: internal error: the command ended with an exception: Operation aborted");
}

}  // namespace zv::cli::app::main_test
