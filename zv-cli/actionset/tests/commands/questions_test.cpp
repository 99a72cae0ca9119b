// The questions of the cloud commands on a terminal: a signal while one waits for the user ends
// the command there, through its own end, before anything reaches the cloud.

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/rows.hpp>
#include <zv/cli/program.hpp>
#include <zv/cli/testing/cloud_fixture.hpp>
#include <zv/testkit/console_terminal.hpp>

namespace zv::cli::commands::actionset {
namespace questions_test {

using namespace zv::cli::commands::testing;

TEST_F(CloudCommandTest, ASignalAtTheQuestionEndsTheCommandBeforeTheCloudHearsOfIt) {
  log_in("tok-1", "8613800000000");
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    stub.clear_requests();
    const std::vector<std::string> words{"zentravoke", "actionset", "delete", "12"};
    auto parsed = zv::cli::parse_root(words);
    ASSERT_TRUE(parsed.family) << parsed.text;
    asio::io_context io;
    Context ctx(io.get_executor(), parsed.json, zv::cli::app::command_path(parsed.matches));
    ::testing::internal::CaptureStdout();
    // The program's own clean-up bound (1 s), after which the watchdog would end the process.
    const auto run = zv::testkit::stop_at_question(
        io,
        zv::cli::app::run_command(parsed.family->run, parsed.family->below, parsed.matches.subcommand_matches(), ctx),
        "Delete action set 12? [y/N] [N]: ", sig, std::chrono::seconds(1));
    const auto out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(run.asked) << run.screen << out;
    EXPECT_EQ(run.status, 128 + sig) << run.screen;
    EXPECT_EQ(run.left_with, 0) << "the watchdog had to end the command";
    EXPECT_EQ(out, "") << "not even \"Aborted.\"";
    EXPECT_TRUE(stub.requests().empty());
  }
}

}  // namespace questions_test
}  // namespace zv::cli::commands::actionset
