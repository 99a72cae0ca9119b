// End-to-end: the routes of `zentravoke ble session` beside the local line session — the
// daemon-backed session with its event watch (a real BLE daemon on the test's own runtime
// folder), the persistent-DFU session — and the full-screen session view and the Joy-Con 2
// monitor driven in a real terminal (tmux). Last, the local session's feeds and watchdog under
// a burst of adapter frames, in process, where the lag of a receiver can be forced.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/ble_daemon/client.hpp>
#include <zv/ble_daemon/files.hpp>
#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/cli/ble_session/feeds.hpp>
#include <zv/cli/ble_session/session_log.hpp>
#include <zv/core/async.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_host.hpp>
#include <zv/testkit/virtual_adapter_jc2.hpp>
#include <zv/testkit/virtual_adapter_process.hpp>

#include "session_helpers.hpp"

namespace session_routes_e2e_test {

using namespace std::chrono_literals;
using nlohmann::json;
using zv::cli::testing::missing_in_order;
using zv::cli::testing::plain;
using zv::cli::testing::read_file;
using zv::cli::testing::write_file;
using zv::testkit::Capture;
using zv::testkit::ProgramResult;
namespace fs = std::filesystem;
namespace bd = zv::ble_daemon;

const auto& home = zv::testkit::test_home();
const std::string key = "0102030405060708";

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

using zv::testkit::eventually;

// The program's environment: the test home, the virtual adapter behind `backend`, and the
// runtime folder of this test process, where a daemon that a test starts puts its socket.
std::map<std::string, std::string> env_for(const std::string& backend, bool daemon_allowed) {
  std::map<std::string, std::string> extra{{"ZENTRAVOKE_BLE_BACKEND", backend},
                                           {"NO_COLOR", "1"},
                                           {"ZENTRAVOKE_CONFIG", (home.path() / "routes-config.json").string()}};
  if (const char* run = std::getenv("XDG_RUNTIME_DIR")) extra["XDG_RUNTIME_DIR"] = run;
  if (!daemon_allowed) extra["ZENTRAVOKE_BLE_NO_DAEMON"] = "1";
  return zv::testkit::program_env(home.path(), extra);
}

fs::path batch(const std::string& name, const std::string& text) {
  const auto p = home.path() / "route-batches" / name;
  write_file(p, text);
  return p;
}

std::string socket_for(const std::string& name) { return (home.path() / name).string(); }

// ---------------------------------------------------------------------------------------------
// The daemon-backed session

// A BLE daemon started with `ble daemon start` against the virtual adapter; always stopped
// when the test ends, whatever its outcome.
class DaemonSession : public ::testing::Test {
 protected:
  void SetUp() override {
    bd::pidfile::remove(*bd::paths::pid_path());
    adapter_ = std::make_unique<zv::testkit::VirtualAdapterProcess>(ZV_VIRTUAL_ADAPTER_PROGRAM,
                                                                    socket_for("daemon-adapter.sock"), "normal",
                                                                    std::vector<std::string>{"--jc2-connect-events"});
    auto started = program({"ble", "daemon", "start", "--session-key", key, "--local-name", "routes"});
    ASSERT_EQ(started.status, 0) << started.out << started.err << read_file(*bd::paths::log_path());
    auto pid = bd::pidfile::read_pid(*bd::paths::pid_path());
    ASSERT_TRUE(pid);
    daemon_pid_ = static_cast<pid_t>(*pid);
    // The adapter joins the daemon's peripheral on its own; sessions run once it has.
    std::string last;
    ASSERT_TRUE(eventually([&] {
      auto s = call("status", nullptr);
      last = s ? s->dump() : s.error();
      return s && (*s)["ondrel"]["connected"] == true;
    })) << last;
  }
  void TearDown() override {
    // (The daemon runs another program than this test: only its liveness can be asked here.)
    if (daemon_pid_ > 0 && bd::pidfile::process_alive(static_cast<std::uint32_t>(daemon_pid_))) {
      auto stopped = program({"ble", "daemon", "stop"});
      EXPECT_EQ(stopped.status, 0) << stopped.out << stopped.err;
      if (!eventually([&] { return !bd::pidfile::process_alive(static_cast<std::uint32_t>(daemon_pid_)); }, 5s))
        ::kill(daemon_pid_, SIGKILL);
    }
    bd::pidfile::remove(*bd::paths::pid_path());
  }
  ProgramResult program(const std::vector<std::string>& args) {
    return zv::testkit::run_program(ZV_PROGRAM, args, env());
  }
  std::map<std::string, std::string> env() const { return env_for(adapter_->backend(), true); }
  std::expected<json, std::string> call(std::string method, json params) {
    asio::io_context io;
    return zv::core::run_to_end(io, bd::client::call(std::move(method), std::move(params), 5s));
  }

  std::unique_ptr<zv::testkit::VirtualAdapterProcess> adapter_;
  pid_t daemon_pid_ = -1;
};

TEST_F(DaemonSession, BatchLinesGoThroughTheDaemonWhichKeepsRunning) {
  const auto log = home.path() / "daemon-batch.log";
  fs::remove(log);
  const auto file = batch(
      "daemon.txt", "# lines for the daemon\r\n\r\n  jc2 family  \r\nno-such-command\njc2 monitor\nquit\njc2 family\n");
  auto r = program({"ble", "session", "--batch", file.string(), "--session-log", log.string()});
  // The failed line makes the session's status non-zero once the batch is done.
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(plain(r.err).ends_with("Error: 1 of 4 batch lines failed\n")) << r.err;
  // Closing the session ends the event watch without a word.
  EXPECT_FALSE(contains(r.err, "auto-watch unavailable")) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\[daemon\] bound to \S* \(kbm\), advertising as [0-9a-f-]{36})")))
      << r.out;
  // Each command line is echoed and run once; a failing line does not end the batch, `quit` does.
  EXPECT_EQ(count_of(r.out, "> jc2 family\n"), 1u) << r.out;
  EXPECT_TRUE(contains(r.out, "JC2 family: left=original_path (原装 Joy-Con 2 路径), right=third_party")) << r.out;
  EXPECT_TRUE(contains(r.out, "> no-such-command\n"));
  EXPECT_TRUE(contains(r.err, "unknown command: no-such-command")) << r.err;
  EXPECT_TRUE(contains(r.err, "jc2 monitor is local BLE session only")) << r.err;
  EXPECT_TRUE(contains(r.out, "> quit\n"));
  EXPECT_TRUE(plain(r.out).ends_with("Batch complete; daemon remains running.\n")) << r.out;
  // Nothing of the local route ran in this process.
  EXPECT_FALSE(contains(r.out, "Advertising as "));
  EXPECT_TRUE(contains(read_file(log), "] (daemon)> jc2 family\n")) << read_file(log);
  auto still = call("ping", nullptr);
  EXPECT_TRUE(still) << still.error();
}

TEST_F(DaemonSession, RoutesThatNeedTheRadioThemselvesAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases{
      {{"--protocol", "latest"}, "Stop `zentravoke ble daemon` before using latest-protocol BLE session"},
      {{"--new-ondrel"}, "Stop `zentravoke ble daemon` before using latest-protocol BLE session"},
      {{"--protocol", "dfu", "--device-id", "0a00ff0102030405"},
       "Stop `zentravoke ble daemon` before Ondrel binding operations"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"ble", "session"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = program(args);
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_EQ(r.err, "Error: " + c.error + "\n") << r.out;
  }
}

// A Joy-Con 2 that connects to the adapter reaches the session through the daemon's event
// stream: the watch asks the daemon for the family and prints the report above the prompt,
// and logs every event line. The full-screen view is not used while the daemon owns the radio.
TEST_F(DaemonSession, InteractiveSessionReportsAJoyCon2ThatConnects) {
  const auto log = home.path() / "daemon-watch.log";
  fs::remove(log);
  auto p = zv::cli::testing::on_terminal({"ble", "session", "--tui", "--session-log", log.string()}, env(), true);
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.wait_for(Capture::terminal, "(daemon)> ")) << p.screen();
  EXPECT_TRUE(contains(p.screen(),
                       "ble session --tui is currently local-peripheral only when no ble daemon is "
                       "running; falling back to daemon REPL so the daemon keeps ownership of BLE."))
      << p.screen();
  EXPECT_FALSE(contains(p.screen(), "\x1b[?1049h"));
  // The session command list comes first.
  EXPECT_TRUE(contains(p.screen(), "quit / exit / Ctrl+D")) << p.screen();
  p.type("jc2 activate left\n");
  ASSERT_TRUE(p.wait_for(Capture::terminal,
                         "JC2 left connected: original_path (原装 Joy-Con 2 路径); left=original_path (原装 Joy-Con 2 "
                         "路径), right=third_party (第三方兼容手柄)"))
      << p.screen();
  // The prompt is shown again after the report.
  const auto at = p.screen().find("JC2 left connected");
  ASSERT_TRUE(p.wait_for(Capture::terminal, "(daemon)> ", at)) << p.screen();
  // Ctrl+D is a key only the editor understands: it draws its prompt a moment before it takes
  // the terminal, and a Ctrl+D typed in between is lost.
  ASSERT_TRUE(p.wait_until([&] { return !p.terminal_canonical(); })) << p.screen();
  p.type("\x04");
  EXPECT_EQ(p.wait_exit(), 0) << p.screen();
  EXPECT_TRUE(contains(p.screen(), "bye (daemon keeps running).")) << p.screen();
  EXPECT_TRUE(p.terminal_restored());

  const auto text = read_file(log);
  EXPECT_TRUE(contains(text, "] (daemon)> jc2 activate left\n")) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\] \[daemon-event\] \{.*"event":"info_rx".*"type":"0x8a")")))
      << text;
  EXPECT_TRUE(contains(text, "] JC2 left connected: original_path")) << text;
  auto still = call("ping", nullptr);
  EXPECT_TRUE(still) << still.error();
}

// ---------------------------------------------------------------------------------------------
// The persistent-DFU session

const std::string dfu_session = "1122334455667788";
const std::string adapter_id = "0a00ff0102030405";

class DfuSession : public ::testing::Test {
 protected:
  void adapter(std::vector<std::string> options = {}) {
    static int n = 0;
    state_ = home.path() / ("dfu-state-" + std::to_string(++n) + ".json");
    options.insert(options.begin(), {"--state", state_.string(), "--in-dfu", dfu_session});
    process_.reset();
    process_ = std::make_unique<zv::testkit::VirtualAdapterProcess>(
        ZV_VIRTUAL_ADAPTER_PROGRAM, socket_for("dfu-" + std::to_string(n) + ".sock"), "binding", std::move(options));
  }
  std::vector<std::string> args(std::vector<std::string> more) const {
    std::vector<std::string> a{"ble",         "session",  "--protocol",     "dfu",
                               "--device-id", adapter_id, "--wait-connect", "20"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  ProgramResult run(std::vector<std::string> more, bool json_mode = false) {
    auto a = args(std::move(more));
    if (json_mode) a.insert(a.begin(), "--json");
    return zv::testkit::run_program(ZV_PROGRAM, a, env_for(process_->backend(), false));
  }
  json state() const {
    auto j = json::parse(read_file(state_), nullptr, false);
    return j.is_discarded() ? json::object() : j;
  }

  std::unique_ptr<zv::testkit::VirtualAdapterProcess> process_;
  fs::path state_;
};

TEST_F(DfuSession, BatchConfirmsAndLeavesDfu) {
  adapter();
  const auto log = home.path() / "dfu-session.log";
  fs::remove(log);
  const auto file =
      batch("dfu.txt", "# persistent DFU\r\nstatus\n\nconfirm\nswitch dfu\nswitch central failed\nstatus\n");
  auto r = run({"--batch", file.string(), "--session-log", log.string(), "--tui"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "--tui is ignored for --protocol dfu")) << r.err;
  const std::vector<std::string> in_order{
      "Looking for DFU Peripheral target for up to 20s...",
      "DFU Peripheral discovered; connecting...",
      "Reading DFU status over Peripheral control...",
      "Connected DFU Ondrel session: session=" + dfu_session + " phase=2 outcome=0 image_confirmed=false",
      "> status\n",
      "DFU mode=1 phase=2 outcome=0 session=" + dfu_session + " image_confirmed=false",
      "> confirm\n",
      "DFU mode=1 phase=2 outcome=0 session=" + dfu_session + " image_confirmed=true",
      "> switch dfu\n",
      "Ondrel is already in DFU Peripheral mode.",
      "> switch central failed\n",
      "Ondrel accepted DFU outcome 'failed' and will reboot to Central mode.",
  };
  EXPECT_EQ(missing_in_order(r.out, in_order), std::nullopt) << r.out;
  // Leaving DFU ends the run: the last line never ran, and no completion line is printed.
  EXPECT_EQ(count_of(r.out, "> status\n"), 1u) << r.out;
  EXPECT_FALSE(contains(r.out, "Batch complete"));
  auto s = state();
  EXPECT_EQ(s["image_confirmed"], true) << s.dump();
  EXPECT_EQ(s["exit_outcome"], 2);
  EXPECT_EQ(s["in_dfu"], false);
  // The DFU session writes nothing into the session log.
  const auto text = read_file(log);
  EXPECT_EQ(count_of(text, "\n"), 1u) << text;
  EXPECT_TRUE(contains(text, "] session log opened: "));
}

TEST_F(DfuSession, FailuresEndTheSessionWithTheirError) {
  adapter();
  // A failing line ends the batch with its error; the lines after it never run.
  const auto file = batch("dfu-bad.txt", "status\ncentral maybe\nconfirm\n");
  auto r = run({"--batch", file.string()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.err, "Error: unknown DFU outcome 'maybe'. Use success, failed, or aborted\n");
  EXPECT_FALSE(contains(r.out, "> confirm"));
  EXPECT_EQ(state()["image_confirmed"], false);

  auto missing = run({"--batch", (home.path() / "no-such-batch.txt").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: failed to read batch file " + (home.path() / "no-such-batch.txt").string() +
                             ": No such file or directory\n");

  // An adapter that answers the control exchange outside DFU mode is refused after the read.
  adapter({"--dfu-mode", "0"});
  auto runtime = run({"--batch", file.string()});
  EXPECT_EQ(runtime.status, 1);
  EXPECT_EQ(runtime.err, "Error: Ondrel is not in persistent Peripheral DFU mode\n") << runtime.out;
  EXPECT_FALSE(contains(runtime.out, "> status"));
}

// Usage slips and unknown words only warn: the lines after them run and the batch ends with
// success.
TEST_F(DfuSession, UsageSlipsOnlyWarnAndTheBatchGoesOn) {
  adapter();
  const auto file = batch("dfu-slips.txt", "mcumgr\nmcumgr IMAGE\nfrob 1\nswitch\nreboot frob\nconfirm\nstatus\n");
  auto r = run({"--batch", file.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(plain(r.err),
            "! usage: mcumgr list | mcumgr image list\n"
            "! usage: mcumgr list | mcumgr image list\n"
            "! unknown DFU command (try 'help')\n"
            "! usage: switch central [success|failed|aborted]\n"
            "! usage: reboot [dfu|peripheral]\n");
  // Every line ran, the ones after the slips too.
  std::vector<std::string> in_order;
  for (const char* line : {"mcumgr", "mcumgr IMAGE", "frob 1", "switch", "reboot frob", "confirm", "status"})
    in_order.push_back(std::string("> ") + line + "\n");
  in_order.push_back("DFU mode=1 phase=2 outcome=0 session=" + dfu_session + " image_confirmed=true");
  EXPECT_EQ(missing_in_order(r.out, in_order), std::nullopt) << r.out;
  auto s = state();
  EXPECT_EQ(s["image_confirmed"], true) << s.dump();
  EXPECT_EQ(s["in_dfu"], true) << "no slip rebooted the adapter";
}

TEST_F(DfuSession, JsonModePrintsTheStatusOnceWithoutBatch) {
  adapter();
  auto r = run({}, true);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.out, "\n"), 1u) << r.out;
  auto j = json::parse(r.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << r.out;
  EXPECT_EQ(j["dfu_session_id"], dfu_session);
  EXPECT_EQ(j["mode"], 1);
  EXPECT_EQ(j["image_confirmed"], false);
  // With a batch, JSON mode prints no progress but runs and echoes the lines.
  const auto file = batch("dfu-json.txt", "confirm\nquit\nstatus\n");
  auto b = run({"--batch", file.string()}, true);
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_FALSE(contains(b.out, "Looking for DFU Peripheral"));
  EXPECT_FALSE(contains(b.out, "Connected DFU Ondrel session"));
  EXPECT_TRUE(contains(b.out, "> confirm\n"));
  EXPECT_TRUE(contains(b.out, "> quit\n"));
  EXPECT_FALSE(contains(b.out, "> status"));
  EXPECT_EQ(state()["image_confirmed"], true);
}

TEST_F(DfuSession, InteractiveRunReadsLinesAtTheDfuPrompt) {
  adapter();
  auto p = zv::cli::testing::on_terminal(args({}), env_for(process_->backend(), false), false);
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.wait_for(Capture::terminal, "dfu> ")) << p.screen() << p.out();
  p.type("status\n");
  // The prompt again once the line has run.
  ASSERT_TRUE(p.wait_for(Capture::terminal, "dfu> ", p.screen().find("dfu> ") + 1)) << p.screen();
  p.type("bogus\n");
  ASSERT_TRUE(p.wait_for(Capture::terminal, "unknown DFU command (try 'help')")) << p.screen();
  EXPECT_TRUE(contains(plain(p.screen()), "! unknown DFU command (try 'help')")) << p.screen();
  ASSERT_TRUE(p.wait_for(Capture::terminal, "dfu> ", p.screen().find("unknown DFU command"))) << p.screen();
  ASSERT_TRUE(p.wait_until([&] { return !p.terminal_canonical(); })) << p.screen();
  p.type("\x04");
  EXPECT_EQ(p.wait_exit(), 0) << p.screen() << p.out();
  EXPECT_TRUE(contains(p.out(),
                       "status                         Query persistent DFU mode/status\n"
                       "  mcumgr list | images           Query MCUboot image slots over SMP\n"))
      << p.out();
  EXPECT_TRUE(contains(p.out(), "  quit / exit / Ctrl+D            Close the DFU session\n"));
  EXPECT_TRUE(plain(p.out()).ends_with("bye.\n")) << p.out();
  EXPECT_TRUE(contains(p.out(), "DFU mode=1 phase=2 outcome=0 session=" + dfu_session + " image_confirmed=false"));
  EXPECT_TRUE(p.terminal_restored());
  EXPECT_EQ(state()["in_dfu"], true);
}

// ---------------------------------------------------------------------------------------------
// Full-screen views in a real terminal

// A tmux server of the test's own (its socket in the test home) with one 120x40 window running
// a shell; the test types with send-keys and reads the screen with capture-pane.
class Tmux {
 public:
  static std::string program() {
    for (const char* p : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"})
      if (::access(p, X_OK) == 0) return p;
    return {};
  }
  Tmux() {
    // A server of its own for each test: the last one may still be on its way out.
    static int n = 0;
    socket_ = "zv-routes-" + std::to_string(++n);
    env_ = {{"PATH", "/usr/bin:/bin"},
            {"HOME", home.path().string()},
            {"TERM", "xterm-256color"},
            {"TMUX_TMPDIR", (home.path() / "tmux").string()},
            {"PS1", "zv$ "}};
    fs::create_directories(home.path() / "tmux");
    // The server that this starts keeps the handles it inherits for its whole life: it gets
    // none of the outputs that the test reads to their end, only /dev/null.
    using zv::testkit::Stream;
    const auto r = zv::testkit::run_program({.program = program(),
                                             .args = {"-L", socket_, "-f", "/dev/null", "new-session", "-d", "-x",
                                                      "120", "-y", "40", "-s", "zv", "/bin/sh"},
                                             .env = env_,
                                             .out = Stream::null(),
                                             .err = Stream::null()});
    started_ = r.status == 0;
  }
  ~Tmux() { tmux({"kill-server"}); }
  bool started() const { return started_; }
  ProgramResult tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"-L", socket_});
    return zv::testkit::run_program(program(), args, env_);
  }
  // Types `text` as it is, then the named keys (Enter, Escape, Tab, ...).
  void type(const std::string& text) { tmux({"send-keys", "-t", "zv", "-l", text}); }
  void key(const std::string& name) { tmux({"send-keys", "-t", "zv", name}); }
  std::string screen() { return tmux({"capture-pane", "-p", "-t", "zv"}).out; }
  // The screen and the lines that scrolled off it.
  std::string history() { return tmux({"capture-pane", "-p", "-S", "-", "-t", "zv"}).out; }
  bool alternate_screen() { return tmux({"display-message", "-p", "-t", "zv", "#{alternate_on}"}).out == "1\n"; }
  // Waits (bounded) until every part shows on the screen at once.
  bool wait_for(const std::vector<std::string>& parts) {
    return wait_in([&] { return screen(); }, parts);
  }
  // The same, where the parts may have scrolled off the screen since.
  bool wait_for_in_history(const std::vector<std::string>& parts) {
    return wait_in([&] { return history(); }, parts);
  }
  const std::string& last() const { return last_; }

 private:
  template <class Capture>
  bool wait_in(Capture capture, const std::vector<std::string>& parts) {
    return eventually(
        [&] {
          last_ = capture();
          for (const auto& p : parts)
            if (!contains(last_, p)) return false;
          return true;
        },
        zv::testkit::hang_limit);
  }

  std::string socket_;
  std::map<std::string, std::string> env_;
  bool started_ = false;
  std::string last_;
};

// A shell script that records the terminal's settings, runs the program with exactly `env`
// (the terminal type of the pane kept), prints its exit status and records the settings again.
fs::path session_script(const std::string& name, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env) {
  // Fresh for every run: a test run again in the same process must not find the last run's files.
  const auto dir = home.path() / ("tmux-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto quote = [](const std::string& s) { return "'" + s + "'"; };
  std::string line = "env -i TERM=\"$TERM\"";
  for (const auto& [k, v] : env)
    if (k != "CI") line += " " + k + "=" + quote(v);
  line += " " + quote(ZV_PROGRAM);
  for (const auto& a : args) line += " " + quote(a);
  const auto script = dir / "run.sh";
  write_file(script, "stty -a > " + quote((dir / "before.txt").string()) + "\n" + line + "\n" +
                         "echo \"session exit=$?\"\n" +
                         // Renamed into place, so that a test that sees the file reads it whole.
                         "stty -a > " + quote((dir / "after.tmp").string()) + " && mv " +
                         quote((dir / "after.tmp").string()) + " " + quote((dir / "after.txt").string()) + "\n");
  return script;
}

#define REQUIRE_TMUX()                                                        \
  if (Tmux::program().empty())                                                \
    GTEST_SKIP() << "tmux is not installed (scripts/setup installs it); the " \
                    "full-screen views are driven in a tmux terminal";        \
  Tmux term;                                                                  \
  ASSERT_TRUE(term.started()) << "tmux did not start"

TEST(SessionInTerminal, FullScreenViewRunsACommandAndGivesTheTerminalBack) {
  REQUIRE_TMUX();
  zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, socket_for("tmux-view.sock"), "normal",
                                             {"--greet"});
  const auto script = session_script("view", {"ble", "session", "--protocol", "legacy", "--session-key", key, "--tui"},
                                     env_for(adapter.backend(), false));
  term.type("sh " + script.string());
  term.key("Enter");
  ASSERT_TRUE(term.wait_for({"Zentravoke BLE Session", "Overview", "Protocol Log", "JC2", "DFU", "Help",
                             "TUI ready. Press ? for help, : for command, q to quit."}))
      << term.last();
  EXPECT_TRUE(term.alternate_screen());
  // The adapter connects: the feeders fill the overview.
  ASSERT_TRUE(term.wait_for(
      {"Device ID       : ?", "Mode            : kbm", "INFO_TX sub     : true", "HID sub         : true"}))
      << term.last();
  EXPECT_TRUE(std::regex_search(term.last(), std::regex(R"(Advertised UUID : [0-9a-f-]{36})"))) << term.last();

  term.type(":messages");
  ASSERT_TRUE(term.wait_for({":messages"})) << term.last();
  term.key("Enter");
  ASSERT_TRUE(term.wait_for({"ok: messages"})) << term.last();
  // The listing the command printed does not stay over the view: it is drawn whole again.
  ASSERT_TRUE(eventually([&] {
    const auto s = term.screen();
    return contains(s, "Zentravoke BLE Session") && !contains(s, "Controller App <-> Ondrel INFO message types");
  })) << term.screen();
  // The protocol log, newest line first: the result above the command.
  term.key("Tab");
  ASSERT_TRUE(term.wait_for({"> messages", "[state] Ondrel connected."})) << term.last();
  const auto log_screen = term.last();
  EXPECT_LT(log_screen.find("ok: messages", log_screen.find("Protocol Log") + 1), log_screen.find("> messages"))
      << log_screen;
  term.type("?");
  ASSERT_TRUE(term.wait_for({"?/F1 help | Tab switch tabs | : command | q quit"})) << term.last();

  term.type("q");
  ASSERT_TRUE(term.wait_for({"session exit=0"})) << term.last();
  EXPECT_FALSE(term.alternate_screen());
  EXPECT_FALSE(contains(term.last(), "Zentravoke BLE Session")) << term.last();
  ASSERT_TRUE(eventually([&] { return fs::exists(script.parent_path() / "after.txt"); }));
  EXPECT_EQ(read_file(script.parent_path() / "after.txt"), read_file(script.parent_path() / "before.txt"));
}

// `jc2 monitor` in the local line session: once the view is up, the adapter writes a burst of
// input frames, more than the monitor's receiver holds; the view shows the last frame of each
// side and the lag, `q` gives the terminal back and passthrough is switched off, and the line
// session's feed still describes the adapter's frames after the burst.
TEST(SessionInTerminal, Jc2MonitorShowsTheInputFramesAndGivesTheTerminalBack) {
  REQUIRE_TMUX();
  constexpr int burst = 300;
  zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, socket_for("tmux-monitor.sock"), "normal",
                                             {"--greet", "--jc2-burst", std::to_string(burst)});
  const auto log = home.path() / "tmux-monitor" / "session.log";
  const auto script = session_script(
      "monitor", {"ble", "session", "--protocol", "legacy", "--session-key", key, "--session-log", log.string()},
      env_for(adapter.backend(), false));
  term.type("sh " + script.string());
  term.key("Enter");
  // The adapter greets every 200 ms until the session sends it something, so on a slow machine
  // the line of the connection may have scrolled off by the time the test looks.
  ASSERT_TRUE(term.wait_for_in_history({"Ondrel connected.", "> "})) << term.last();
  term.type("jc2 monitor");
  term.key("Enter");
  // The view is drawn once passthrough is acknowledged. A burst that came with the
  // acknowledgement could overrun the session's wait for it on a loaded machine (its receiver
  // holds 64 frames too), and the monitor would never start: the burst comes after.
  ASSERT_TRUE(term.wait_for({"JC2 Monitor", "q / Esc / Ctrl+C exits and disables passthrough"})) << term.last();
  ASSERT_EQ(::kill(adapter.pid(), SIGUSR1), 0);
  // The last left frame is number 298 and the last right one 299; their sequence bytes (42, 43)
  // are those of frames 42 and 43 too, whose sticks differ.
  ASSERT_TRUE(term.wait_for({"JC2 Monitor", "Left JoyCon2", "Right JoyCon2", "seq        : 42", "seq        : 43",
                             "stick      : x=398 y=-200", "stick      : x=399 y=-200", "status=streaming"}))
      << term.last();
  const auto view = term.last();
  EXPECT_TRUE(term.alternate_screen());
  for (const std::string part : {"buttons    : 0x000042", "pressed    : Up,L", "stick      : x=398 y=-200",
                                 "trigger    : l=42 r=7", "buttons    : 0x000800", "pressed    : A",
                                 "stick      : x=399 y=-200", "trigger    : l=43 r=7", "accel      : x=10 y=-20 z=4096",
                                 "gyro       : x=1 y=2 z=3", "q / Esc / Ctrl+C exits and disables passthrough"})
    EXPECT_TRUE(contains(view, part)) << part << "\n" << view;
  EXPECT_FALSE(contains(view, "IMU values are all zero"));
  // Every frame was either shown or counted as skipped. The view rewrites the rows that changed
  // from the top down, so a capture taken while a redraw is under way can show the last frames
  // above a stream row not yet rewritten: the counts are read from a stream row drawn after this
  // capture (the row changes with every redraw, its time since the last frame with it).
  const std::regex stream_row(R"(frames=(\d+) skipped=(\d+) uptime=\d+s last=\d+ ms ago)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(view, m, stream_row)) << view;
  const std::string row_seen = m[0];
  std::string later;
  ASSERT_TRUE(eventually([&] {
    later = term.screen();
    std::smatch now;
    return std::regex_search(later, now, stream_row) && now[0] != row_seen;
  })) << later;
  ASSERT_TRUE(std::regex_search(later, m, stream_row)) << later;
  const auto frames = std::stoul(m[1]), skipped = std::stoul(m[2]);
  EXPECT_GE(frames, 2u);
  EXPECT_GE(frames + skipped, static_cast<unsigned long>(burst));
  EXPECT_LE(frames + skipped, static_cast<unsigned long>(burst) + 1);  // the passthrough ACK may be among the lost

  term.type("q");
  ASSERT_TRUE(term.wait_for({"JC2 passthrough disabled."})) << term.last();
  EXPECT_FALSE(term.alternate_screen());
  EXPECT_FALSE(contains(term.last(), "Left JoyCon2"));
  // The feed describes the passthrough acknowledgement that follows the burst. It works through
  // the burst on its own, so on a loaded machine it may still be at it when the monitor has its
  // answer: the session ends only once the feed is through. Its receiver holds 64 frames, so on a
  // slow machine the acknowledgement before the burst may be among the frames it reports as lost;
  // when it reported no loss, it described both.
  const auto ack = *zv::ble::ondrel::encode_info_frame(0x87, std::vector<std::uint8_t>{0x00, 0x09, 0x04});
  const auto ack_line = zv::cli::commands::ble::session::describe_info_frame("INFO_RX", ack) + "\n";
  const std::string lag_note = "(INFO_RX feed fell behind;";
  const auto feed_through = [&](const std::string& text) {
    const auto lag = text.rfind(lag_note);
    if (lag == std::string::npos) return count_of(text, ack_line) >= 2;
    return count_of(text.substr(lag), ack_line) >= 1;
  };
  EXPECT_TRUE(eventually([&] { return feed_through(read_file(log)); })) << read_file(log);
  term.type("quit");
  term.key("Enter");
  ASSERT_TRUE(term.wait_for({"session exit=0"})) << term.last();
  EXPECT_FALSE(contains(term.last(), "fell behind")) << term.last();
  ASSERT_TRUE(eventually([&] { return fs::exists(script.parent_path() / "after.txt"); }));
  EXPECT_EQ(read_file(script.parent_path() / "after.txt"), read_file(script.parent_path() / "before.txt"));
  // No acknowledgement was described twice.
  const auto text = read_file(log);
  EXPECT_LE(count_of(text, ack_line), 2u) << text;
  if (!contains(text, lag_note)) {
    EXPECT_EQ(count_of(text, ack_line), 2u) << text;
  }
}

// ---------------------------------------------------------------------------------------------
// Feeds and watchdog under a burst, in process

namespace session = zv::cli::commands::ble::session;
namespace k = zv::ble::constants;

// The host peripheral on the in-process GATT server with the adapter's side beside it; nothing
// is connected until the test says so.
struct BurstRig {
  BurstRig() {
    ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
    gatt = std::static_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server());
    zv::ble::peripheral::PeripheralConfig config;
    config.local_name = "Zentravoke-CLI";
    config.device_mode = zv::ble::DeviceMode::Kbm;
    std::optional<zv::ble::BleResult<session::PeripheralHandle>> started;
    asio::co_spawn(io, zv::ble::peripheral_host::start_peripheral(config, gatt, io.get_executor()),
                   [&](std::exception_ptr e, auto r) {
                     if (e) std::rethrow_exception(e);
                     started.emplace(std::move(r));
                   });
    settle();
    if (!started || !*started) throw std::runtime_error("the host peripheral did not start");
    peripheral = **started;
    adapter = std::make_shared<zv::testkit::VirtualAdapterHost>(gatt, io.get_executor(), zv::ble::DeviceMode::Kbm);
  }
  // Runs everything that is ready, until nothing is.
  void settle() {
    io.restart();
    while (io.poll() > 0) {
    }
  }
  // `n` Joy-Con 2 input frames written at once, as passthrough streams them.
  void burst(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      gatt->central_write(k::info_rx_char_uuid(),
                          *zv::ble::ondrel::encode_info_frame(0x8F, zv::testkit::input_state_push(i)));
  }
  void write(std::uint8_t type, std::vector<std::uint8_t> payload) {
    gatt->central_write(k::info_rx_char_uuid(), *zv::ble::ondrel::encode_info_frame(type, payload));
  }
  void disconnect() {
    gatt->central_subscribe(k::info_tx_char_uuid(), false);
    gatt->central_subscribe(k::kbm_report_char_uuid(), false);
  }

  asio::io_context io;
  std::shared_ptr<zv::testkit::FakeBle> ble;
  std::shared_ptr<zv::testkit::FakeGattServer> gatt;
  session::PeripheralHandle peripheral;
  std::shared_ptr<zv::testkit::VirtualAdapterHost> adapter;
};

// The adapter connects and at once floods the host with input frames (passthrough left on):
// both feeds fall behind. They note it in the session log, never on the console, and go on:
// the connection they missed is announced, later frames are described, the disconnection is
// seen.
TEST(SessionFeedsUnderBurst, FeedsNoteTheLagAndGoOn) {
  const auto log = home.path() / "burst-feeds.log";
  fs::remove(log);
  ASSERT_TRUE(session::SessionLog::open(log.string()));
  BurstRig rig;
  session::TaskGroup tasks(rig.io.get_executor());
  auto family = std::make_shared<session::TaskGroup>(rig.io.get_executor());
  ::testing::internal::CaptureStderr();
  session::spawn_line_feeds(tasks, rig.peripheral, session::make_prompt_flag(), family);
  rig.settle();
  rig.adapter->connect();  // subscribes INFO_TX and the kbm report
  rig.burst(400);          // more than either broadcast holds: the subscriptions are among the lost
  rig.settle();
  rig.write(0x8C, {0x00, 0x07});  // after the burst: still described
  rig.settle();
  rig.burst(10);
  rig.disconnect();
  rig.settle();
  tasks.abort_all();
  rig.settle();
  const auto err = ::testing::internal::GetCapturedStderr();
  session::SessionLog::close();

  EXPECT_EQ(count_of(err, "Ondrel connected.\n"), 1u) << err;
  const auto described = zv::cli::commands::ble::session::describe_info_frame(
      "INFO_RX", *zv::ble::ondrel::encode_info_frame(0x8C, std::vector<std::uint8_t>{0x00, 0x07}));
  EXPECT_EQ(count_of(err, described + "\n"), 1u) << err;
  EXPECT_EQ(count_of(err, "Ondrel disconnected.\n"), 1u) << err;
  EXPECT_LT(err.find("Ondrel connected."), err.find(described));
  EXPECT_LT(err.find(described), err.find("Ondrel disconnected."));
  // Input frames never put a line on the console, not even by overrunning a feed.
  EXPECT_FALSE(contains(err, "fell behind")) << err;
  EXPECT_FALSE(contains(err, "JC2_INPUT_STATE")) << err;
  const auto text = read_file(log);
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\] \(INFO_RX feed fell behind; \d+ frame\(s\) not shown\)\n)")))
      << text;
  EXPECT_TRUE(
      std::regex_search(text, std::regex(R"(\] \(peripheral event feed fell behind; \d+ event\(s\) not shown\)\n)")))
      << text;
}

// Runs a watchdog with a 1 s limit while `drive` connects and disconnects the adapter, and
// expects the process to end with status 4 once the limit has passed.
template <class Drive>
void expect_watchdog_ends_process(Drive drive) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        BurstRig rig;
        session::TaskGroup tasks(rig.io.get_executor());
        session::spawn_connection_watchdog(tasks, rig.peripheral, std::chrono::seconds(1), session::make_prompt_flag());
        rig.settle();
        drive(rig);
        // Bounded: a watchdog that ended quietly, or missed the disconnection, lets this return.
        rig.io.restart();
        rig.io.run_for(30s);
        std::exit(0);
      },
      ::testing::ExitedWithCode(4), "Ondrel disconnected and did not reconnect within 1s; exiting BLE session\\.");
}

// The watchdog too goes on past a burst: the adapter it missed connecting counts as seen, and
// its later disconnection still ends the process with status 4 once the limit has passed.
TEST(SessionWatchdogUnderBurst, ABurstDoesNotSilenceTheWatchdog) {
  expect_watchdog_ends_process([](BurstRig& rig) {
    rig.adapter->connect();
    rig.burst(400);
    rig.settle();
    rig.burst(400);
    rig.disconnect();
  });
}

// A frame that comes beside other events is not lost: the adapter that wrote it counts as
// there, so the later unsubscription is a disconnection, not the end of the first wait ("No
// Ondrel connected and subscribed").
TEST(SessionWatchdogUnderBurst, AFrameBesideAnotherEventCountsTheAdapterAsThere) {
  expect_watchdog_ends_process([](BurstRig& rig) {
    // Waiting with nothing to do, the watchdog wakes to the three at once.
    rig.gatt->central_subscribe(k::info_tx_char_uuid(), false);  // the close of an earlier link
    rig.write(0x8C, {0x00, 0x07});
    rig.gatt->central_subscribe(k::kbm_report_char_uuid(), false);
  });
}

}  // namespace session_routes_e2e_test
