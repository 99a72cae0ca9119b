// Outside programs: output read while the child runs, time limits that end the whole process
// group, exit statuses and start failures.
#include <zv/platform/child_process.hpp>

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <zv/platform/audio.hpp>
#include <zv/platform/process.hpp>
#include <zv/testkit/temp_home.hpp>

namespace child_process_test {

namespace {

namespace cp = zv::platform::child_process;
using namespace std::chrono_literals;

// Runs a script in /bin/sh. A failure to start is recorded as a test failure and gives a default
// result, so the caller's checks go on without reading a value that is not there.
cp::RunResult sh(const std::string& script, std::optional<std::chrono::milliseconds> limit = std::nullopt,
                 std::vector<std::string> env = {}) {
  cp::RunRequest req{.argv = {"/bin/sh", "-c", script}, .extra_env = std::move(env), .limit = limit};
  auto r = cp::run(req);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : cp::RunResult{};
}

TEST(ChildProcess, CollectsBothStreamsAndTheExitStatus) {
  auto r = sh("printf out; printf err >&2; exit 3");
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.status, "exit code: 3");
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
  auto ok = sh("echo \"$ZV_PROBE\"", std::nullopt, {"ZV_PROBE=given"});
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.out, "given\n");
  // $$ is the shell's own process id, so the shell dies by the signal and has no exit code to
  // report.
  auto killed = sh("kill -9 $$");
  EXPECT_EQ(killed.status, "signal: 9");
}

TEST(ChildProcess, ATalkativeChildIsNotATimeout) {
  // Far more than a pipe holds, written before the child ends: it must be drained meanwhile.
  auto r = sh("head -c 2000000 /dev/zero; echo done >&2", 20s);
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.success) << r.status;
  EXPECT_EQ(r.out.size(), 2000000u);
  // The echo runs only after head has finished, so this text shows the child got past its large
  // write.
  EXPECT_EQ(r.err, "done\n");
}

// The child writes 300000 bytes and 1000 are kept. The rest must still be read: an unread pipe
// would block head until the limit, and a closed one would end it with SIGPIPE, so that the run
// would not count as a success.
TEST(ChildProcess, CapturedOutputIsBoundedWithoutBlockingTheChild) {
  cp::RunRequest req{.argv = {"/bin/sh", "-c", "head -c 300000 /dev/zero"}, .max_capture = 1000, .limit = 20s};
  auto r = cp::run(req);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->success);
  EXPECT_EQ(r->out.size(), 1000u);
  EXPECT_TRUE(r->out_truncated);
}

TEST(ChildProcess, TimeLimitKillsTheWholeGroup) {
  const auto pid_file = zv::testkit::test_home().path() / "grandchild.pid";
  // A file left by an earlier run would give the wrong process id below.
  std::filesystem::remove(pid_file);
  // The grandchild keeps the pipes open and would outlive its parent.
  const auto started = std::chrono::steady_clock::now();
  // $! is the id of the background sleep, written to the file before the shell starts its own
  // sleep. Both sleeps last far longer than the 300 ms limit.
  auto r = sh("sleep 30 & echo $! > '" + pid_file.string() + "'; sleep 30", 300ms);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.status, "");
  // Killing only the shell and then waiting for the pipes to close would take about 30 s, the
  // length of the grandchild's sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  std::ifstream in(pid_file);
  zv::platform::process::Pid grandchild = 0;
  in >> grandchild;
  // The id stays 0 when the file is missing or empty, so this stops the test before it asks about
  // a process that was never recorded.
  ASSERT_GT(grandchild, 0u);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // A killed process may take a moment to disappear, so the check is repeated for up to 5 s.
  while (zv::platform::process::alive(grandchild) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(zv::platform::process::alive(grandchild)) << "a helper of the child outlived the time limit";
}

TEST(ChildProcess, AChildReapedElsewhereEndsTheWait) {
  // With SIGCHLD ignored the system reaps children itself: the wait must still end.
  auto* old = ::signal(SIGCHLD, SIG_IGN);
  auto r = cp::run({.argv = {"/bin/sh", "-c", "printf x; exit 3"}});
  ::signal(SIGCHLD, old);
  ASSERT_TRUE(r);
  // The script's exit code 3 is lost to the system's own reaping; a status nobody can read does
  // not count as success, while the output is still collected.
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->out, "x");
  EXPECT_EQ(r->status, "exit status unknown");
}

TEST(ChildProcess, AProgramThatCannotStartIsAnError) {
  auto r = cp::run({.argv = {"zv-no-such-program-anywhere"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
  EXPECT_EQ(cp::describe_wait_status(0), "exit code: 0");
}

TEST(AlsaInputs, CaptureDevicesAndTheDefaultFromThePcmTable) {
  const auto table = zv::testkit::test_home().path() / "asound-pcm";
  std::ofstream(table) << "00-00: ALC257 Analog : ALC257 Analog : playback 1 : capture 1\n"
                          "00-03: HDMI 0 : HDMI 0 : playback 1\n"
                          "01-00: USB Audio : USB Mic : capture 1\n"
                          "02-00: Broken : : capture 1\n";
  auto inputs = zv::platform::audio::make_alsa_backend(table)->input_devices();
  ASSERT_TRUE(inputs) << inputs.error();
  ASSERT_EQ(inputs->names.size(), 3u);
  EXPECT_EQ(inputs->names[0], "ALC257 Analog");
  EXPECT_EQ(inputs->names[1], "USB Mic");
  EXPECT_EQ(inputs->names[2], "Broken");
  EXPECT_EQ(inputs->default_name, "ALC257 Analog");

  // A missing table means a machine without inputs: the call succeeds with no names and no
  // default.
  auto none = zv::platform::audio::make_alsa_backend(table.string() + "-missing")->input_devices();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->names.empty());
  EXPECT_FALSE(none->default_name);
}

}  // namespace

}  // namespace child_process_test
