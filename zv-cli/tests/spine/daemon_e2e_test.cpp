// End-to-end: `zentravoke daemon …` run as whole processes against each other, with the home
// and runtime folders in a private temporary folder. Every daemon a test starts is stopped
// (Ctrl+C, then SIGKILL) when the test ends, whatever its outcome.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>

#include <zv/testkit/foreign_server.hpp>
#include <zv/testkit/program_runner.hpp>

#include "temp_dir.hpp"

namespace zv::cli::testing {
namespace daemon_e2e_test {

using zv::testkit::RunningProgram;

using namespace std::chrono_literals;

const std::string exe = ZV_BINARY_DIR "/zv-cli/zentravoke";

const std::string green = "\x1b[32m", yellow = "\x1b[33m", cyan = "\x1b[36m", red = "\x1b[31m", reset = "\x1b[39m";
std::string line(const std::string& colour, const std::string& text) { return colour + text + reset + "\n"; }

// A `zentravoke` process that runs beside the test; an orderly stop (Ctrl+C) when it goes.
RunningProgram background(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  return RunningProgram({.program = exe, .args = args, .env = env, .stop_signal = SIGINT});
}

class DaemonProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkdir(run_dir.c_str(), 0700), 0); }

  TempDir home;
  std::filesystem::path run_dir = home / "run";
  // A fixed UID gives a fixed socket name; the value is not the test's own uid on purpose, so a
  // real daemon of the user running the tests is never touched.
  std::filesystem::path socket = run_dir / "zentravoke-4242.sock";
  std::map<std::string, std::string> env =
      zv::testkit::program_env(home.path(), {{"XDG_RUNTIME_DIR", run_dir.string()}, {"UID", "4242"}});
  zv::testkit::ProgramResult run(std::vector<std::string> args) { return zv::testkit::run_program(exe, args, env); }

  std::unique_ptr<RunningProgram> start_in_background(std::vector<std::string> args) {
    return std::make_unique<RunningProgram>(background(args, env));
  }

  // Asks with `daemon status` until a daemon answers "running" (bounded), while it runs.
  bool wait_until_serving(RunningProgram& daemon) {
    const auto deadline = std::chrono::steady_clock::now() + zv::testkit::hang_limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto r = run({"daemon", "status"});
      if (r.out.find("{\"state\":\"running\"}") != std::string::npos) return true;
      // Asked again after a while, unless the daemon ended meanwhile.
      if (daemon.wait_exit(50ms)) return false;
    }
    return false;
  }

  std::string status_running(const std::string& state) const {
    return line(green, "Daemon is running") + line(cyan, "{\"state\":\"" + state + "\"}");
  }
  std::string starting() const { return line(cyan, "Starting daemon on " + socket.string()); }
};

TEST_F(DaemonProgram, WithoutADaemon) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {"status", {"daemon", "status"}, line(yellow, "Daemon is not running.")},
      {"stop", {"daemon", "stop"}, line(yellow, "Daemon is not running.")},
      {"status in JSON mode prints nothing", {"--json", "daemon", "status"}, ""},
      {"stop in JSON mode prints nothing", {"--json", "daemon", "stop"}, ""},
      {"socket prints the path", {"daemon", "socket"}, socket.string() + "\n"},
      {"socket prints the path in JSON mode too", {"--json", "daemon", "socket"}, socket.string() + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(std::filesystem::exists(socket)) << "no command but start makes the socket";

  auto paths = run({"config", "path"});
  EXPECT_EQ(paths.status, 0);
  EXPECT_NE(paths.out.find("  socket: " + socket.string() + "\n"), std::string::npos)
      << "config path shows where the daemon listens: " << paths.out;
}

TEST_F(DaemonProgram, StartStatusSecondStartStop) {
  auto daemon = start_in_background({"daemon", "start", "--detach"});
  ASSERT_TRUE(wait_until_serving(*daemon)) << daemon->err();

  struct stat st {};
  ASSERT_EQ(::stat(socket.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "only our user may connect";

  auto status = run({"daemon", "status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.out, status_running("running"));
  EXPECT_EQ(status.err, "");

  auto json_status = run({"--json", "daemon", "status"});
  EXPECT_EQ(json_status.status, 0);
  EXPECT_EQ(json_status.out, "");

  auto second = run({"daemon", "start"});
  EXPECT_EQ(second.status, 5);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, line(red, "Daemon is already running."));
  auto second_json = run({"--json", "daemon", "start"});
  EXPECT_EQ(second_json.status, 5);
  EXPECT_EQ(second_json.err, line(red, "Daemon is already running.")) << "error lines are printed in JSON mode too";
  EXPECT_FALSE(daemon->wait_exit(0ms)) << "a refused start leaves the running daemon alone";

  auto stop = run({"daemon", "stop"});
  EXPECT_EQ(stop.status, 0);
  EXPECT_EQ(stop.out, line(green, "Daemon stopping."));
  EXPECT_EQ(stop.err, "");

  // The daemon keeps answering through its drain (2 s); a slow machine may miss the window.
  auto draining = run({"daemon", "status"});
  EXPECT_EQ(draining.status, 0);
  EXPECT_TRUE(draining.out == status_running("draining") || draining.out == line(yellow, "Daemon is not running."))
      << draining.out;

  ASSERT_TRUE(daemon->wait_exit()) << "the daemon ends after its drain";
  EXPECT_EQ(daemon->wait_exit(), 0);
  EXPECT_EQ(daemon->out(), line(yellow, "Background daemon not yet implemented. Running in foreground.") + starting() +
                               line(green, "Daemon stopped."));
  EXPECT_EQ(daemon->err(), "");
  EXPECT_FALSE(std::filesystem::exists(socket)) << "the daemon removes its socket";
  EXPECT_EQ(run({"daemon", "status"}).out, line(yellow, "Daemon is not running."));
}

TEST_F(DaemonProgram, JsonModeDaemonPrintsNothingAndCtrlCStopsIt) {
  auto daemon = start_in_background({"--json", "daemon", "start"});
  ASSERT_TRUE(wait_until_serving(*daemon)) << daemon->err();
  daemon->signal(SIGINT);
  ASSERT_TRUE(daemon->wait_exit());
  EXPECT_EQ(daemon->wait_exit(), 0);
  EXPECT_EQ(daemon->out(), "");
  EXPECT_EQ(daemon->err(), "");
  EXPECT_FALSE(std::filesystem::exists(socket));
}

// A service manager stops the daemon with SIGTERM, a closed terminal sends SIGHUP: each ends
// it as Ctrl+C does, drained and without its socket.
TEST_F(DaemonProgram, TerminationSignalsStopItInOrder) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    auto daemon = start_in_background({"daemon", "start"});
    ASSERT_TRUE(wait_until_serving(*daemon)) << daemon->err();
    daemon->signal(sig);
    ASSERT_TRUE(daemon->wait_exit());
    EXPECT_EQ(daemon->wait_exit(), 0);
    EXPECT_EQ(daemon->out(), starting() + line(green, "Daemon stopped."));
    EXPECT_FALSE(std::filesystem::exists(socket));
  }
}

// A client stopped while its daemon does not answer (stopped, or at its backlog) ends as the
// signal ends a program and says nothing: neither the aborted wait as a failure nor, for a
// stop before it connects, that no daemon runs.
TEST_F(DaemonProgram, AClientStoppedWhileTheDaemonDoesNotAnswerSaysNothing) {
  auto daemon = start_in_background({"daemon", "start"});
  ASSERT_TRUE(wait_until_serving(*daemon)) << daemon->err();
  ASSERT_TRUE(daemon->signal(SIGSTOP));
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    RunningProgram client({.program = exe, .args = {"daemon", "status"}, .env = env});
    ASSERT_TRUE(client.wait_until([&] { return client.handles_signal(sig); }));
    ASSERT_TRUE(client.signal(sig));
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(client.wait_exit(), 128 + sig);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1000ms);
    EXPECT_EQ(client.out(), "");
    EXPECT_EQ(client.err(), "");
  }
  ASSERT_TRUE(daemon->signal(SIGCONT));
  EXPECT_EQ(run({"daemon", "status"}).out, status_running("running"));
}

// `daemon stop` returns once the old daemon is gone, so a start right after it runs.
TEST_F(DaemonProgram, StopThenStartAtOnce) {
  auto first = start_in_background({"daemon", "start"});
  ASSERT_TRUE(wait_until_serving(*first)) << first->err();
  auto stop = run({"daemon", "stop"});
  EXPECT_EQ(stop.status, 0);
  EXPECT_EQ(run({"daemon", "status"}).out, line(yellow, "Daemon is not running."));
  auto next = start_in_background({"daemon", "start"});
  ASSERT_TRUE(wait_until_serving(*next)) << next->out() << next->err();
  EXPECT_EQ(run({"daemon", "stop"}).status, 0);
  ASSERT_TRUE(next->wait_exit());
  EXPECT_EQ(next->wait_exit(), 0);
  EXPECT_EQ(next->out(), starting() + line(green, "Daemon stopped."));
}

// Restart against a running daemon: the old one drains and ends, and the new one can take the
// socket only once the old one has let it go.
TEST_F(DaemonProgram, RestartReplacesARunningDaemon) {
  auto first = start_in_background({"daemon", "start"});
  ASSERT_TRUE(wait_until_serving(*first)) << first->err();

  auto restart = start_in_background({"daemon", "restart"});
  ASSERT_TRUE(first->wait_exit()) << "the old daemon was stopped";
  EXPECT_EQ(first->wait_exit(), 0);
  EXPECT_EQ(first->out(), starting() + line(green, "Daemon stopped."));

  ASSERT_TRUE(wait_until_serving(*restart)) << restart->out() << restart->err();
  EXPECT_EQ(run({"daemon", "stop"}).status, 0);
  ASSERT_TRUE(restart->wait_exit());
  EXPECT_EQ(restart->wait_exit(), 0) << restart->err();
  EXPECT_EQ(restart->out(), line(green, "Daemon stopping.") + starting() + line(green, "Daemon stopped."));
  EXPECT_EQ(restart->err(), "");
}

TEST_F(DaemonProgram, RestartWithoutADaemonStartsOne) {
  auto restart = start_in_background({"daemon", "restart"});
  ASSERT_TRUE(wait_until_serving(*restart)) << restart->out() << restart->err();
  EXPECT_EQ(run({"daemon", "stop"}).status, 0);
  ASSERT_TRUE(restart->wait_exit());
  EXPECT_EQ(restart->wait_exit(), 0);
  EXPECT_EQ(restart->out(), line(yellow, "Daemon is not running.") + starting() + line(green, "Daemon stopped."));
}

// A daemon that was killed leaves its socket file behind. Nothing answers there, so it reads as
// no daemon, and a new daemon takes the name over.
TEST_F(DaemonProgram, LeftoversOfAKilledDaemonDoNotBlockTheNext) {
  {
    auto killed = start_in_background({"daemon", "start"});
    ASSERT_TRUE(wait_until_serving(*killed)) << killed->err();
    killed->signal(SIGKILL);
    ASSERT_TRUE(killed->wait_exit());
  }
  ASSERT_TRUE(std::filesystem::exists(socket)) << "the killed daemon could not remove its socket";

  for (const auto& args : {std::vector<std::string>{"daemon", "status"}, std::vector<std::string>{"daemon", "stop"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, line(yellow, "Daemon is not running."));
    EXPECT_EQ(r.err, "");
  }

  auto next = start_in_background({"daemon", "start"});
  ASSERT_TRUE(wait_until_serving(*next)) << next->err();
  EXPECT_EQ(run({"daemon", "stop"}).status, 0);
  ASSERT_TRUE(next->wait_exit());
  EXPECT_EQ(next->wait_exit(), 0);
}

// A server of another program at the daemon's socket keeps it: the start refuses, whether its
// probe finds that server answering or gives up on it at its full backlog, and that server's
// clients still reach it.
TEST_F(DaemonProgram, AServerOfAnotherProgramAtTheSocketKeepsIt) {
  struct Case {
    const char* why;
    bool full;
    std::string out, err;
  };
  const Case cases[] = {
      {"it answers the start's probe", false, "", line(red, "Daemon is already running.")},
      {"its backlog is full: the probe gives up on it, and the daemon does not take its socket", true, starting(),
       line(red, "Daemon error: another server answers at " + socket.string())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    zv::testkit::ForeignServer other(socket, c.full);
    auto start = background({"daemon", "start"}, env);
    // A start that took the socket would serve on: it is stopped then rather than waited for.
    if (start.wait_until([&] { return !other.holds_path(); })) {
      ADD_FAILURE() << "the daemon took the other server's socket";
      start.signal(SIGINT);
    }
    EXPECT_EQ(start.wait_exit(), 5);
    EXPECT_EQ(start.out(), c.out);
    EXPECT_EQ(start.err(), c.err);
    EXPECT_TRUE(other.holds_path());
    EXPECT_TRUE(other.reached()) << "its clients no longer reach it";
  }
}

// A start that cannot make its socket fails at once with 5 instead of staying up serving
// nothing.
TEST_F(DaemonProgram, StartWithoutASocketFails) {
  struct Case {
    const char* why;
    std::map<std::string, std::string> env;
    std::string err_has;
  };
  const std::filesystem::path long_dir = home / std::string(120, 'd');
  ASSERT_EQ(::mkdir(long_dir.c_str(), 0700), 0);
  const std::filesystem::path not_a_folder = home / "plain-file";
  write_file(not_a_folder, "x");
  const std::filesystem::path blocked = home / "blocked";
  ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
  // Something that is not a socket, standing where the socket belongs, is never replaced.
  ASSERT_EQ(::mkdir((blocked / "zentravoke-4242.sock").c_str(), 0700), 0);
  const Case cases[] = {
      {"socket path longer than a socket address holds", {{"XDG_RUNTIME_DIR", long_dir.string()}}, "Daemon error: "},
      {"no runtime folder and none can be made",
       {{"XDG_RUNTIME_DIR", ""}, {"HOME", not_a_folder.string()}},
       "Daemon error: "},
      {"a folder in the socket's place", {{"XDG_RUNTIME_DIR", blocked.string()}}, "Daemon error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto e = env;
    for (const auto& [k, v] : c.env) e[k] = v;
    auto start = background({"daemon", "start"}, e);
    ASSERT_TRUE(start.wait_exit()) << "the start must end by itself";
    EXPECT_EQ(start.wait_exit(), 5);
    const auto err = start.err();
    EXPECT_TRUE(err.starts_with(red + c.err_has)) << err;
    EXPECT_TRUE(err.ends_with(reset + "\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(start.out().find("Daemon stopped."), std::string::npos) << start.out();
  }
}

}  // namespace daemon_e2e_test
}  // namespace zv::cli::testing
