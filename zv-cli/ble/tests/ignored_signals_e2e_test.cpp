// End-to-end: a signal the program was started with ignored stays ignored, as whoever started it
// expects: `nohup zentravoke ble scan` outlives the terminal's SIGHUP, and a shell's background
// job (which the shell starts with SIGINT ignored) outlives Ctrl+C. The program runs to its own
// end and status; the signals it was not started with ignored still stop it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_process.hpp>

namespace ignored_signals_e2e_test {

namespace {

const auto& home = zv::testkit::test_home();
const std::string adapter_id = "0a00ff0102030405";  // the virtual adapter's device id

TEST(IgnoredSignals, ASignalIgnoredAtTheStartStaysIgnored) {
  zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, (home.path() / "ignored.sock").string(),
                                             "normal");
  const auto env =
      zv::testkit::program_env(home.path(), {{"ZENTRAVOKE_BLE_BACKEND", adapter.backend()}, {"NO_COLOR", "1"}});
  const std::vector<std::string> scan{ZV_PROGRAM, "ble", "scan", "--timeout", "3"};
  // What a non-interactive shell does for a job it starts in the background.
  std::vector<std::string> background_job{"-c", "trap '' INT; exec \"$0\" \"$@\""};
  background_job.insert(background_job.end(), scan.begin(), scan.end());
  const struct {
    const char* why;
    std::string launcher;
    std::vector<std::string> args;
    int sig;
    int status;  // 0: the scan's own end
  } cases[] = {
      {"nohup, then SIGHUP", "/usr/bin/nohup", scan, SIGHUP, 0},
      {"a background job, then SIGINT", "/bin/sh", background_job, SIGINT, 0},
      {"nohup, then SIGTERM, which was not ignored", "/usr/bin/nohup", scan, SIGTERM, 143},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    zv::testkit::RunningProgram p({.program = c.launcher, .args = c.args, .env = env});
    // The program runs its command once it handles the signals it was not started with ignored.
    ASSERT_TRUE(p.wait_until([&] { return p.handles_signal(SIGTERM); })) << p.err();
    EXPECT_FALSE(p.handles_signal(c.sig == SIGTERM ? SIGHUP : c.sig)) << "the ignored signal was taken over";
    ASSERT_TRUE(p.signal(c.sig));
    EXPECT_EQ(p.wait_exit(), c.status) << p.out() << p.err();
    if (c.status == 0) {
      EXPECT_NE(p.out().find(adapter_id), std::string::npos) << "the scan's own result:\n" << p.out();
    } else {
      EXPECT_EQ(p.out().find(adapter_id), std::string::npos) << "a stopped scan lists nothing:\n" << p.out();
    }
  }
}

}  // namespace

}  // namespace ignored_signals_e2e_test
