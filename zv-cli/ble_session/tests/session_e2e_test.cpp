// End-to-end: `zentravoke ble session` run as a whole process with the `virtual` BLE backend and
// the virtual adapter in a process of its own; batch runs, option checks, the voice harness,
// and interactive and full-screen runs through a pseudo-terminal whose settings must be as
// they were after every way out, the watchdog's included.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include <zv/ble_daemon/files.hpp>
#include <zv/cli/ble_session/executor.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_process.hpp>

#include "session_helpers.hpp"

namespace session_e2e_test {

namespace {

using namespace std::chrono_literals;
using zv::cli::testing::missing_in_order;
using zv::cli::testing::plain;
using zv::cli::testing::read_file;
using zv::cli::testing::write_file;
using zv::testkit::Capture;
using zv::testkit::ProgramResult;
namespace fs = std::filesystem;

const auto& home = zv::testkit::test_home();
const std::string key = "0102030405060708";

std::map<std::string, std::string> env_for(const std::string& backend, std::map<std::string, std::string> extra = {}) {
  extra.insert({"ZENTRAVOKE_BLE_BACKEND", backend});
  extra.insert({"ZENTRAVOKE_BLE_NO_DAEMON", "1"});
  extra.insert({"NO_COLOR", "1"});
  extra.insert({"ZENTRAVOKE_CONFIG", (home.path() / "session-config.json").string()});
  return zv::testkit::program_env(home.path(), extra);
}

class SessionProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove(home.path() / "session-config.json");
    fs::remove(home.path() / ".zentravoke" / "bonds.json");
  }
  ProgramResult run(const std::string& backend, const std::vector<std::string>& args,
                    std::map<std::string, std::string> extra = {}) {
    std::vector<std::string> full{"ble", "session"};
    full.insert(full.end(), args.begin(), args.end());
    return zv::testkit::run_program(ZV_PROGRAM, full, env_for(backend, std::move(extra)));
  }
  // A file one byte past the 4 MiB bound of mapping and macro files (sparse: it costs no disk).
  std::string big_file() {
    const auto p = home.path() / "batches" / "big.json";
    if (!fs::exists(p)) {
      fs::create_directories(p.parent_path());
      std::ofstream(p).close();
      fs::resize_file(p, (4u << 20) + 1);
    }
    return p.string();
  }

  fs::path batch(const std::string& name, const std::string& text) {
    const auto p = home.path() / "batches" / name;
    write_file(p, text);
    return p;
  }
  std::string adapter_socket(const std::string& name) { return (home.path() / name).string(); }
  // A local session running the batch `text` against a virtual adapter of its own, started with
  // `options`.
  ProgramResult batch_with_own_adapter(const std::vector<std::string>& options, const std::string& text) {
    static int n = 0;
    zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, adapter_socket("own-" + std::to_string(++n)),
                                               "normal", options);
    const auto file = batch("own.txt", text);
    return run(adapter.backend(),
               std::vector<std::string>{"--protocol", "legacy", "--session-key", key, "--batch", file.string()});
  }
};

TEST_F(SessionProgram, LocalBatchRunsItsLinesWritesThePrivateLogAndCloses) {
  zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, adapter_socket("a1.sock"), "normal",
                                             {"--greet"});
  const auto log_dir = home.path() / ("logs-" + std::to_string(::getpid())) / "deeper";
  fs::remove_all(log_dir.parent_path());
  const auto file = batch("ok.txt", "# comment\r\n\r\n  ble-commands  \r\nmessages\nstatus\nquit\nnever-run\n");
  auto r =
      run(adapter.backend(), std::vector<std::string>{"--protocol", "legacy", "--session-key", key, "--batch",
                                                      file.string(), "--session-log", (log_dir / "s.log").string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Advertising as "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Waiting for Ondrel to connect..."), std::string::npos);
  EXPECT_NE(r.out.find("> ble-commands\nBLE session command surface:\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("> messages\nController App <-> Ondrel INFO message types:\n"), std::string::npos);
  EXPECT_NE(r.out.find("> quit\n"), std::string::npos);
  EXPECT_EQ(r.out.find("never-run"), std::string::npos);
  EXPECT_NE(r.out.find("Batch complete, closing session."), std::string::npos);
  // The adapter connected before the batch ran: the session waited for it.
  EXPECT_TRUE(r.out.find("subscribed — ready.") != std::string::npos ||
              r.out.find("Ondrel connected in kbm mode.") != std::string::npos)
      << r.out;

  const auto log = read_file(log_dir / "s.log");
  EXPECT_NE(log.find("] session log opened: " + (log_dir / "s.log").string() + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] > ble-commands\n"), std::string::npos) << log;
  EXPECT_EQ(log[0], '[');
  EXPECT_EQ(log.find("Z] session log opened"), 24u) << log;  // [YYYY-MM-DDTHH:MM:SS.mmmZ]
  struct stat st {};
  ASSERT_EQ(::stat((log_dir / "s.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(log_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(log_dir.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A second session appends to the same log.
  auto again = run(adapter.backend(),
                   std::vector<std::string>{"--protocol", "legacy", "--session-key", key, "--batch", file.string(),
                                            "--session-log", (log_dir / "s.log").string(), "--wait-connect", "0"});
  ASSERT_EQ(again.status, 0) << again.err;
  const auto log2 = read_file(log_dir / "s.log");
  EXPECT_TRUE(log2.starts_with(log));
  EXPECT_GT(log2.size(), log.size());
}

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A failing line ends a local batch: its error is shown once, later lines never reach the
// adapter, no completion line is printed and the status is 1. Usage slips and unknown words
// only warn: a batch that holds them ends as if they were not there.
TEST_F(SessionProgram, AFailingLineEndsALocalBatchUsageSlipsOnlyWarn) {
  // The adapter refuses the Joy-Con 2 status query (sub-command 3).
  zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, adapter_socket("a2.sock"), "normal",
                                             {"--jc2-refuse", "3"});
  struct Case {
    std::string why, text;
    std::vector<std::string> ran;  // the lines that ran, all others never did
    int status;
    std::string error;                  // the failure the session ends with
    std::vector<std::string> warnings;  // in this order
  };
  const std::vector<Case> cases{
      {"an adapter refusal in the middle",
       "messages\nstatus\njc2 status\nmessages\nstatus\n",
       {"messages", "status", "jc2 status"},
       1,
       "JC2 status query failed, status=0x05",
       {}},
      {"an unknown command",
       "status\nno-such-command 1\nstatus\nmessages\n",
       {"status", "no-such-command 1"},
       1,
       "unknown command: no-such-command (try 'help')",
       {}},
      {"usage slips and unknown words",
       "mode sideways\njc2\njc2 bogus\nkey ,,\ninfo nonsense\nack 0x1ff\nreboot sideways\nswitch\ndiag text\nmacro "
       "frob\ndfu\nstatus\nmessages\n",
       {"mode sideways", "jc2", "jc2 bogus", "key ,,", "info nonsense", "ack 0x1ff", "reboot sideways", "switch",
        "diag text", "macro frob", "dfu", "status", "messages"},
       0,
       "",
       {"usage: mode [status|get|kbm|nspro|xbox360]\n", "usage: jc2 <left|right|both on|off",
        "unknown jc2 subcommand: bogus\n", "usage: key <keys> [mods]\n",
        "unknown INFO message type: nonsense. Use `msgs`.\n", "unknown ACK message type: 0x1ff. Use `msgs`.\n",
        "usage: reboot [ondrel|dfu|session-key|device-type]\n", "usage: switch dfu\n",
        "usage: diag text <seq> [limit=4|all] [start]\n",
        "usage: macro [get|print|list|set|import|export|diff|validate|reset], unknown subcommand: frob\n",
        "usage: dfu <image-info|state|flash|reset> ...\n"}},
      {"every line succeeds", "status\nmessages\nwait 0\n", {"status", "messages", "wait 0"}, 0, "", {}},
      // A file past the bound fails its line instead of being read until memory runs out.
      {"a mapping file is read with a bound",
       "jc2 mapping validate --file " + big_file() + "\nstatus\n",
       {"jc2 mapping validate --file " + big_file()},
       1,
       "Failed to read '" + big_file() + "': the file is larger than 4 MiB",
       {}},
      {"a macro file is read with a bound",
       "macro validate --file " + big_file() + "\nstatus\n",
       {"macro validate --file " + big_file()},
       1,
       "file too large",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto file = batch("lines.txt", c.text);
    // The session waits for the adapter to connect before the first line.
    auto r = run(adapter.backend(),
                 std::vector<std::string>{"--protocol", "legacy", "--session-key", key, "--batch", file.string()});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    r.out = plain(r.out);
    r.err = plain(r.err);
    EXPECT_EQ(missing_in_order(r.err, c.warnings), std::nullopt) << r.err;
    EXPECT_EQ(occurrences(r.err, "! "), c.warnings.size()) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err.find("Error: "), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("✖"), std::string::npos) << r.err;
      EXPECT_NE(r.out.find("Batch complete, closing session."), std::string::npos) << r.out;
    } else {
      // The failure is shown once, as the session's own error, and nothing follows it.
      EXPECT_TRUE(r.err.ends_with("Error: " + c.error + "\n")) << r.err;
      EXPECT_EQ(occurrences(r.err, c.error), 1u) << r.err;
      EXPECT_EQ(r.out.find("Batch complete"), std::string::npos) << r.out;
    }
    // The lines that ran are echoed in order, and no other.
    std::vector<std::string> echoed;
    std::istringstream out_lines(r.out);
    for (std::string l; std::getline(out_lines, l);)
      if (l.starts_with("ℹ > ")) echoed.push_back(l.substr(std::string_view("ℹ > ").size()));
    EXPECT_EQ(echoed, c.ran) << r.out;
    // Each `status` and `messages` that ran reached the adapter or printed its listing, once.
    EXPECT_EQ(occurrences(r.out, "Ondrel status: mode=kbm"),
              static_cast<std::size_t>(std::count(c.ran.begin(), c.ran.end(), "status")))
        << r.out;
    EXPECT_EQ(occurrences(r.out, "Controller App <-> Ondrel INFO message types:"),
              static_cast<std::size_t>(std::count(c.ran.begin(), c.ran.end(), "messages")))
        << r.out;
  }

  auto missing =
      run(adapter.backend(), std::vector<std::string>{"--protocol", "legacy", "--session-key", key, "--batch",
                                                      (home.path() / "none.txt").string(), "--wait-connect", "0"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Error: failed to read batch file " + (home.path() / "none.txt").string() +
                             ": No such file or directory"),
            std::string::npos)
      << missing.err;
  EXPECT_EQ(missing.out.find("Batch complete"), std::string::npos);
}

// A device-type switch makes the adapter ask for a reboot, which the host peripheral approves
// by itself; the session shows that approval, also when the switch is the batch's last line and
// the approval is still under way (a slow radio) when the adapter is back.
TEST_F(SessionProgram, TheAutomaticRebootApprovalIsShown) {
  struct Case {
    std::string why, text;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases{
      {"two switches and a status query", "mode nspro\nmode kbm\nstatus\n", {}},
      {"the last line switches over a slow radio", "mode nspro\n", {"--notify-delay", "300"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, adapter_socket("a4-" + std::to_string(++n)),
                                               "normal", c.options);
    const auto file = batch("reboot.txt", c.text);
    auto r = run(adapter.backend(),
                 std::vector<std::string>{"--protocol", "legacy", "--session-key", key, "--batch", file.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto err = plain(r.err);
    const auto switches = occurrences(c.text, "mode ");
    EXPECT_EQ(occurrences(err, "[INFO_RX] 0x05 reboot-req len=1 payload=02"), switches) << err;
    EXPECT_EQ(occurrences(err, "[INFO_TX] REBOOT_ACK 850100 (auto)\n"), switches) << err;
    EXPECT_NE(plain(r.out).find("Batch complete, closing session."), std::string::npos) << r.out;
  }
}

// An adapter that has joined pushes what it is; the session shows each push and, on the
// device-type push, one line that sums them up and the hint of what to try: once, however often
// the adapter pushes. A part it does not push is shown as "?".
TEST_F(SessionProgram, TheAdapterIdentityIsShownOnceWithTheReadyHint) {
  const std::string hint =
      "Session ready. Try `status`, `jc2 status`, `dfu flash <file> <target>`, or `ble-commands`.\n";
  struct Case {
    std::string why, identity;
    std::vector<std::string> in_order;  // on stderr
    std::string summary;
  };
  const std::vector<Case> cases{
      {"id, firmware and device type",
       "device=0a00ff0102030405,fw=1.12.3,mode=nspro",
       {"[INFO_RX] 0x11 device-id-write-req len=8 payload=0a00ff0102030405 (device_id=0a00ff0102030405)\n",
        "[INFO_RX] 0x12 image-ver-write-req len=3 payload=010c03 (firmware=1.12.3)\n",
        "[INFO_RX] 0x13 device-type-info-write-req len=1 payload=02 (nspro)\n"},
       "Ondrel connected: device=0a00ff0102030405 fw=1.12.3 mode=nspro\n"},
      {"the device type alone",
       "mode=xbox360",
       {"[INFO_RX] 0x13 device-type-info-write-req len=1 payload=03 (xbox360)\n"},
       "Ondrel connected: device=? fw=? mode=xbox360\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The adapter may join, and push, before the session's feeds listen (it has no radio to
    // wait for); it pushes again until the host sends it a frame, so the batch waits for the
    // adapter's next frame before it sends one.
    auto r = batch_with_own_adapter({"--identity", c.identity},
                                    "recv " + std::to_string(zv::testkit::hang_limit_ms) + "\nstatus\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto err = plain(r.err);
    auto expected = c.in_order;
    expected.push_back(c.summary);
    expected.push_back(hint);
    EXPECT_EQ(missing_in_order(err, expected), std::nullopt) << err;
    EXPECT_EQ(occurrences(err, "Ondrel connected: "), 1u) << err;
    EXPECT_EQ(occurrences(err, hint), 1u) << err;
    EXPECT_NE(plain(r.out).find("Batch complete, closing session."), std::string::npos) << r.out;
  }
}

// `switch dfu` and `reboot dfu` ask the adapter to keep DFU mode and approve its reboot; the
// session ends once the adapter has left. A refusal, or a reboot asked for another reason, ends
// the batch with its error.
TEST_F(SessionProgram, SwitchingToDfuEndsTheSessionOrSaysWhyNot) {
  const std::vector<std::string> approved{
      "[INFO_TX] 0x06 dfu-req len=0 payload=-\n",
      "[INFO_RX] 0x86 dfu-ack len=1 payload=00 (status=0x00)\n",
      "Ondrel persisted DFU mode; waiting for REBOOT_REQ(reason=dfu)...\n",
      "[INFO_RX] 0x05 reboot-req len=1 payload=03 (reason=Dfu; auto-ack approved)\n",
      "[INFO_TX] 0x85 reboot-ack len=1 payload=00\n",
      "CLI REBOOT_ACK sent; keeping runtime link open for Ondrel reboot...\n",
      "✔ Ondrel requested DFU reboot; CLI approved it and Ondrel is rebooting into DFU Peripheral mode.\n",
      "Batch complete, closing session.\n"};
  struct Case {
    std::string why, answer, line;
    std::vector<std::string> out;  // in this order
    std::string error;             // the session's, when it fails
  };
  const std::vector<Case> cases{
      {"switch dfu, approved", "ok", "switch dfu", approved, ""},
      {"reboot dfu, approved", "ok", "reboot dfu", approved, ""},
      {"the acknowledgement refuses",
       "refuse:1",
       "switch dfu",
       {"[INFO_TX] 0x06 dfu-req len=0 payload=-\n"},
       "Ondrel rejected DFU mode switch (DFU_ACK status=0x01)"},
      {"a reboot for the device type",
       "reason:2",
       "reboot dfu",
       {"Ondrel persisted DFU mode; waiting for REBOOT_REQ(reason=dfu)...\n"},
       "Ondrel requested unexpected reboot reason DeviceType"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The line after the switch never runs: the session ends with the switch.
    auto r = batch_with_own_adapter({"--dfu-switch", c.answer}, c.line + "\nstatus\n");
    const auto out = plain(r.out), err = plain(r.err);
    EXPECT_EQ(missing_in_order(out, c.out), std::nullopt) << out << err;
    EXPECT_EQ(out.find("> status"), std::string::npos) << out;
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0) << out << err;
      EXPECT_EQ(err.find("Error: "), std::string::npos) << err;
    } else {
      EXPECT_EQ(r.status, 1) << out << err;
      EXPECT_TRUE(err.ends_with("Error: " + c.error + "\n")) << err;
      EXPECT_EQ(out.find("Ondrel is rebooting into DFU Peripheral mode"), std::string::npos) << out;
    }
  }
}

// The IMU printouts name each setting first and give its number after it; `imu-aim set` turns
// off an inversion whose option is not given, `imu-mouse set` keeps it.
TEST_F(SessionProgram, ImuPrintoutsAndInversions) {
  zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, adapter_socket("a3.sock"), "normal");
  const auto file = batch("imu.txt",
                          "jc2 imu-aim get\n"
                          "jc2 imu-mouse get\n"
                          "jc2 imu-aim set --invert-x on --invert-y on --readback\n"
                          "jc2 imu-aim set --invert-y on --target nspro --readback\n"
                          "jc2 imu-mouse set --invert-x on --readback\n"
                          "jc2 imu-mouse set --readback\n");
  auto r = run(adapter.backend(),
               std::vector<std::string>{"--protocol", "legacy", "--session-key", key, "--batch", file.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto out = plain(r.out);
  const std::vector<std::string> in_order{
      // The adapter's records as queried.
      "  target=both (255) mode=hold (0)\n",
      "  imu=right (0) scale-x=3000 scale-y=3000",
      "  mode=hold (0) source: side=1 type=1 id=0\n",
      "  imu=right (0) sensitivity=inherit\n",
      // Both inversions named.
      "  invert-x=true invert-y=true\n",
      // Only invert-y named: invert-x is turned off.
      "  target=nspro (2) mode=hold (0)\n",
      "  invert-x=false invert-y=true\n",
      // The mouse keeps what no option names.
      "JC2 IMU mouse enabled: true\n",
      "  invert-x=true invert-y=false\n",
      "JC2 IMU mouse enabled: true\n",
      "  invert-x=true invert-y=false\n",
  };
  EXPECT_EQ(missing_in_order(out, in_order), std::nullopt) << out;
}

// With a BLE daemon holding the adapter, the session's lines go through the daemon, and its
// batch follows the same rule: a failed line is shown, the next one runs, and the status tells.
TEST_F(SessionProgram, DaemonBackedBatchGoesOnAfterAFailedLineAndEndsNonZero) {
  zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, adapter_socket("a7.sock"), "normal");
  auto env = env_for(adapter.backend(), {{"XDG_RUNTIME_DIR", (home.path() / "run").string()}});
  env.erase("ZENTRAVOKE_BLE_NO_DAEMON");
  auto program = [&](std::vector<std::string> args) { return zv::testkit::run_program(ZV_PROGRAM, args, env); };
  // The daemon never outlives the test.
  struct StopDaemon {
    std::function<void()> stop;
    ~StopDaemon() { stop(); }
  } stop_daemon{[&] {
    namespace bd = zv::ble_daemon;
    const auto pid = bd::pidfile::read_pid(*bd::paths::pid_path());
    if (!pid) return;
    (void)program({"ble", "daemon", "stop"});
    if (bd::pidfile::process_alive(*pid)) ::kill(static_cast<pid_t>(*pid), SIGKILL);
    bd::pidfile::remove(*bd::paths::pid_path());
  }};
  auto started = program({"ble", "daemon", "start", "--session-key", key});
  ASSERT_EQ(started.status, 0) << started.out << started.err;

  struct Case {
    std::string why, text;
    int status;
    std::vector<std::string> err;  // in this order
    std::size_t listings;
  };
  const std::vector<Case> cases{
      {"failed lines in the middle",
       "messages\nreboot\nbogus 1\nmode KBM\nmessages\n",
       1,
       {"unknown command: reboot (try 'help')\n", "unknown command: bogus (try 'help')\n",
        "Error: 2 of 5 batch lines failed\n"},
       2},
      {"every line succeeds", "messages\nwait 0\nmode KBM\n", 0, {}, 1},
      // The daemon reads the files the lines name, with a bound.
      {"files the daemon reads are bounded",
       "jc2 mapping validate --file " + big_file() + "\nmacro validate --file " + big_file() + "\nmode KBM\nmessages\n",
       1,
       {"jc2 mapping failed: daemon error -32602: Failed to read '" + big_file() + "': the file is larger than 4 MiB\n",
        "macro validate failed: daemon error -32602: failed to read '" + big_file() +
            "': the file is larger than 4 MiB\n",
        "Error: 2 of 4 batch lines failed\n"},
       1},
      {"usage slips only warn",
       "mode status\nkey\ninfo 0x1ff\nmessages\nmode KBM\n",
       0,
       {"usage: mode <kbm|nspro|xbox360>\n", "usage: key <keys> [mods]\n",
        "unknown INFO message type: 0x1ff. Use `msgs`.\n"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto file = batch("daemon-lines.txt", c.text);
    auto r = program({"ble", "session", "--batch", file.string()});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find("[daemon] bound to "), std::string::npos) << r.out;
    EXPECT_EQ(missing_in_order(r.err, c.err), std::nullopt) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err.find("Error: "), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("✖"), std::string::npos) << r.err;
    }
    for (const auto& line : zv::cli::commands::ble::session::batch_lines(c.text))
      EXPECT_NE(r.out.find("> " + line + "\n"), std::string::npos) << line << r.out;
    EXPECT_NE(r.out.find("Already in kbm mode."), std::string::npos) << r.out;
    EXPECT_EQ(occurrences(r.out, "Controller App <-> Ondrel INFO message types:"), c.listings) << r.out;
    EXPECT_NE(r.out.find("Batch complete; daemon remains running."), std::string::npos) << r.out;
  }
  EXPECT_EQ(program({"ble", "daemon", "stop"}).status, 0);
}

TEST_F(SessionProgram, ConflictingOptionsAreRefusedBeforeAnythingRuns) {
  const std::string none = "virtual:" + (home.path() / "nobody.sock").string();
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases{
      {{"--new-ondrel", "--device-id", "00112233aabbccdd"}, "--new-ondrel cannot be combined with --device-id"},
      {{"--new-ondrel", "--protocol", "dfu"}, "--new-ondrel cannot be combined with --protocol dfu"},
      {{"--new-ondrel", "--protocol", "legacy"}, "--new-ondrel requires --protocol latest or --protocol auto"},
      {{"--protocol", "dfu", "--session-key", key}, "--protocol dfu does not use --session-key"},
      {{"--protocol", "dfu", "--auto-handshake"}, "--protocol dfu does not use legacy --auto-handshake"},
      {{"--protocol", "latest", "--session-key", key},
       "--protocol latest uses account binding and cannot be combined with --session-key"},
      {{"--new-ondrel", "--auto-handshake"}, "latest-protocol sessions do not use legacy --auto-handshake"},
      {{"--protocol", "latest"}, "Not logged in. Run: zentravoke login"},
      {{"--protocol", "legacy", "--auto-handshake", "--session-key", key},
       "--auto-handshake requires a bonded device id"},
      {{"--protocol", "legacy", "--device-id", "00112233aabbccdd"},
       "no bond found for Device ID 00112233aabbccdd. Run `ble handshake` first or pass --session-key + --device-id."},
      {{"--voice-test-only"}, "--voice-test-only requires --batch"},
  };
  for (const auto& c : cases) {
    auto r = run(none, c.args);
    EXPECT_EQ(r.status, 1) << c.error << r.out << r.err;
    EXPECT_EQ(r.err, "Error: " + c.error + "\n") << r.out;
  }
}

// A batch name that leads to a FIFO is refused before the session looks for a daemon or an
// adapter (here there is none to find), whichever way the session would have gone, and the
// FIFO is never waited on.
TEST_F(SessionProgram, ABatchFifoIsRefusedBeforeTheSessionConnects) {
  const std::string none = "virtual:" + (home.path() / "nobody.sock").string();
  const auto fifo = home.path() / "batches" / "fifo";
  fs::create_directories(fifo.parent_path());
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::vector<std::string>> routes{
      {"--protocol", "legacy", "--session-key", key},
      {"--protocol", "dfu"},
      {"--protocol", "latest"},
      {},
  };
  for (const auto& route : routes) {
    auto args = route;
    args.insert(args.end(), {"--batch", fifo.string()});
    SCOPED_TRACE(args.front());
    auto r = run(none, args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: failed to read batch file " + fifo.string() + ": a FIFO, not a regular file\n");
  }
  fs::remove(fifo);
}

TEST_F(SessionProgram, VoiceHarnessChecksItsLinesWithoutBluetooth) {
  const std::string none = "virtual:" + (home.path() / "nobody.sock").string();
  struct Case {
    std::string text;
    int status;
    std::string err;
    std::string out;
  };
  const std::vector<Case> cases{
      {"# only comments\n\n", 0, "", "Voice test batch complete."},
      {"voice on\n", 1,
       "Error: --voice-test-only only accepts voice feed-file, voice keywords prepare, and voice model commands\n", ""},
      {"voice  model x\n", 1,
       "Error: --voice-test-only only accepts voice feed-file, voice keywords prepare, and voice model commands\n", ""},
      {"Voice model x\n", 1,
       "Error: --voice-test-only only accepts voice feed-file, voice keywords prepare, and voice model commands\n", ""},
      {"voice feed-file a.mp3 --profile p.json --expected x\n", 1, "Error: --voice-test-only requires --dry-run\n", ""},
      // "--dry-run" inside another word is not the option.
      {"voice feed-file a--dry-run.mp3 --profile p.json\n", 1, "Error: --voice-test-only requires --dry-run\n", ""},
      // Lines that pass the harness's checks reach the voice handler, which judges their options.
      {"voice feed-file a.mp3 --dry-run --profile p.json\n", 1,
       "Error: usage: voice feed-file <audio-file> --profile <profile.json> (--expected <phrase> | --ground-truth "
       "<phrase> --recognizer external:<cmd>|sherpa-kws) [--chunk-ms 20] [--realtime] [--dry-run] [--json]\n",
       "> voice feed-file"},
      {"voice keywords prepare k.txt\n", 1, "Error: unknown voice keywords prepare option: k.txt\n",
       "> voice keywords"},
  };
  for (const auto& c : cases) {
    const auto f = batch("voice.txt", c.text);
    // The harness makes no option check: --protocol dfu and --new-ondrel --device-id are ignored.
    auto r = run(
        none, std::vector<std::string>{"--voice-test-only", "--batch", f.string(), "--new-ondrel", "--device-id", "x"});
    EXPECT_EQ(r.status, c.status) << c.text << r.err;
    EXPECT_EQ(r.err, c.err) << c.text;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.text << r.out;
  }
}

TEST_F(SessionProgram, InteractiveSessionReadsLinesAndRestoresTheTerminal) {
  zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, adapter_socket("a3.sock"), "normal",
                                             {"--greet"});
  auto p = zv::cli::testing::on_terminal({"ble", "session", "--protocol", "legacy", "--session-key", key},
                                         env_for(adapter.backend()), false);
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.wait_for(Capture::terminal, "> ")) << p.screen() << p.out();
  // The adapter's pushes are printed above the prompt, which is shown again after them.
  ASSERT_TRUE(p.wait_for(Capture::terminal, "Ondrel connected.")) << p.screen();
  p.type("messages\n");
  ASSERT_TRUE(p.wait_for(Capture::terminal, "> "));
  p.type("bogus\n");
  ASSERT_TRUE(p.wait_for(Capture::terminal, "unknown command: bogus")) << p.screen();
  // Ctrl+C at the prompt (once the editor reads again) ends the session.
  ASSERT_TRUE(p.wait_for(Capture::terminal, "> ", p.screen().find("unknown command: bogus"))) << p.screen();
  ASSERT_TRUE(p.wait_until([&] { return !p.terminal_canonical(); })) << p.screen();
  p.type("\x03");
  EXPECT_EQ(p.wait_exit(), 0) << p.screen() << p.out();
  EXPECT_NE(p.out().find("Query Ondrel status over BLE INFO (0x09 -> 0x8d)"), std::string::npos);
  EXPECT_NE(p.out().find("Controller App <-> Ondrel INFO message types:"), std::string::npos);
  EXPECT_NE(p.out().find("bye."), std::string::npos) << p.out();
  EXPECT_TRUE(p.terminal_restored());
}

// The same for a line that waits on the adapter (a status query it leaves unanswered): Ctrl+C
// ends that line without a word of failure and the prompt comes back; SIGTERM ends the session.
TEST_F(SessionProgram, CtrlCEndsALineThatWaitsForTheAdaptersAnswer) {
  zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, adapter_socket("a10.sock"), "normal",
                                             {"--control-silent"});
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const auto log = home.path() / ("silent-" + std::to_string(::getpid()) + ".log");
    fs::remove(log);
    auto p = zv::cli::testing::on_terminal(
        {"ble", "session", "--protocol", "legacy", "--session-key", key, "--session-log", log.string()},
        env_for(adapter.backend()), false);
    ASSERT_TRUE(p.wait_for(Capture::terminal, "Ondrel connected.")) << p.screen();
    ASSERT_TRUE(p.wait_until([&] { return !p.terminal_canonical(); })) << p.screen();
    p.type("status\n");
    ASSERT_TRUE(p.wait_until([&] { return read_file(log).find("] > status\n") != std::string::npos; })) << p.screen();
    const auto said_before = p.out().size();
    std::string after;  // what the session said from the signal to the prompt or its end
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_TRUE(p.signal(sig, true));
    if (sig == SIGINT) {
      ASSERT_TRUE(p.wait_until([&] { return !p.terminal_canonical(); })) << p.screen();
      const auto took = std::chrono::steady_clock::now() - signalled;
      EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
      std::cout << "stop row | session line `status` the adapter leaves unanswered, SIGINT | the prompt back "
                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after the signal"
                << std::endl;
      after = p.out().substr(said_before) + p.err();
      p.type("messages\n");
      ASSERT_TRUE(p.wait_until([&] { return p.out().find("INFO message types") != std::string::npos; })) << p.out();
      ASSERT_TRUE(p.wait_until([&] { return !p.terminal_canonical(); })) << p.screen();
      p.type("\x03");
      EXPECT_EQ(p.wait_exit(), 0) << p.screen() << p.out();
      EXPECT_NE(p.out().find("bye."), std::string::npos) << p.out();
    } else {
      EXPECT_EQ(p.wait_exit(), 143) << p.screen() << p.out();
      const auto took = std::chrono::steady_clock::now() - signalled;
      EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
      std::cout << "stop row | session line `status` the adapter leaves unanswered, SIGTERM | status 143 | ended "
                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after the signal"
                << std::endl;
      after = p.out().substr(said_before) + p.err();
    }
    // Nothing of the stopped query: no answer it did not get, no failure the stop caused.
    for (const char* word : {"rror", "timed out", "timeout", "cancel", "no answer", "failed"})
      EXPECT_EQ(after.find(word), std::string::npos) << word << ": " << after;
    EXPECT_TRUE(p.terminal_restored());
  }
}

// Ctrl+C while a line runs (the terminal is in its normal mode then, and sends SIGINT to the
// session's process group) ends that line alone: it says nothing of a completion it did not
// reach, the prompt comes back at once and the next line runs. Ctrl+C at the prompt still ends
// the session with "bye." and status 0. In a batch the same signal ends the session: 130.
TEST_F(SessionProgram, CtrlCEndsTheRunningLineAndThePromptComesBack) {
  zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, adapter_socket("a9.sock"), "normal");
  const auto log = home.path() / ("ctrl-c-" + std::to_string(::getpid()) + ".log");
  fs::remove(log);
  auto p = zv::cli::testing::on_terminal(
      {"ble", "session", "--protocol", "legacy", "--session-key", key, "--session-log", log.string()},
      env_for(adapter.backend()), false);
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.wait_for(Capture::terminal, "Ondrel connected.")) << p.screen();
  ASSERT_TRUE(p.wait_until([&] { return !p.terminal_canonical(); })) << p.screen();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("line " + std::to_string(round + 1));
    const auto noted = occurrences(read_file(log), "] > wait 30\n");
    p.type("wait 30\n");
    // The session notes a line in its log once Ctrl+C would end that line.
    ASSERT_TRUE(p.wait_until([&] { return occurrences(read_file(log), "] > wait 30\n") > noted; })) << p.screen();
    const auto interrupted = std::chrono::steady_clock::now();
    ASSERT_TRUE(p.signal(SIGINT, true));
    // The editor reads the next line.
    ASSERT_TRUE(p.wait_until([&] { return !p.terminal_canonical(); })) << p.screen();
    const auto took = std::chrono::steady_clock::now() - interrupted;
    EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    std::cout << "stop row | session line `wait 30`, SIGINT | the prompt back "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after the signal"
              << std::endl;
  }
  p.type("messages\n");
  ASSERT_TRUE(p.wait_until([&] { return !p.terminal_canonical() && p.out().find("INFO message types") != std::string::npos; }))
      << p.screen() << p.out();
  p.type("\x03");
  EXPECT_EQ(p.wait_exit(), 0) << p.screen() << p.out();
  EXPECT_EQ(p.out().find("waited"), std::string::npos) << p.out();
  EXPECT_NE(p.out().find("Controller App <-> Ondrel INFO message types:"), std::string::npos) << p.out();
  EXPECT_NE(p.out().find("bye."), std::string::npos) << p.out();
  EXPECT_EQ(p.screen().find("cancelled"), std::string::npos) << p.screen();
  EXPECT_TRUE(p.terminal_restored());

  // A batch: the signal ends the session, as it ends a program.
  const auto file = batch("wait.txt", "wait 30\nmessages\n");
  const auto batch_log = home.path() / ("ctrl-c-batch-" + std::to_string(::getpid()) + ".log");
  fs::remove(batch_log);
  zv::testkit::RunningProgram b({.program = ZV_PROGRAM,
                                 .args = {"ble", "session", "--protocol", "legacy", "--session-key", key, "--batch",
                                          file.string(), "--session-log", batch_log.string(), "--wait-connect", "0"},
                                 .env = env_for(adapter.backend())});
  ASSERT_TRUE(b.wait_until([&] { return read_file(batch_log).find("] > wait 30\n") != std::string::npos; }));
  ASSERT_TRUE(b.signal(SIGINT));
  EXPECT_EQ(b.wait_exit(), 130) << b.out() << b.err();
  EXPECT_EQ(b.out().find("waited"), std::string::npos) << b.out();
  EXPECT_EQ(b.out().find("> messages"), std::string::npos) << b.out();
  EXPECT_EQ(b.out().find("Batch complete"), std::string::npos) << b.out();
  // Nothing said of the stop: what stands on stderr came before it.
  EXPECT_EQ(b.err().find("rror"), std::string::npos) << b.err();
  EXPECT_EQ(b.err().find("cancel"), std::string::npos) << b.err();

  // SIGTERM during a line is no Ctrl+C: it ends the session, as it ends a program.
  fs::remove(log);
  auto t = zv::cli::testing::on_terminal(
      {"ble", "session", "--protocol", "legacy", "--session-key", key, "--session-log", log.string()},
      env_for(adapter.backend()), false);
  ASSERT_TRUE(t.wait_for(Capture::terminal, "Ondrel connected.")) << t.screen();
  ASSERT_TRUE(t.wait_until([&] { return !t.terminal_canonical(); })) << t.screen();
  t.type("wait 30\n");
  ASSERT_TRUE(t.wait_until([&] { return read_file(log).find("] > wait 30\n") != std::string::npos; })) << t.screen();
  const auto terminated = std::chrono::steady_clock::now();
  ASSERT_TRUE(t.signal(SIGTERM, true));
  EXPECT_EQ(t.wait_exit(), 143) << t.screen() << t.out();
  const auto took = std::chrono::steady_clock::now() - terminated;
  EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  std::cout << "stop row | session line `wait 30`, SIGTERM | status 143 | ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after the signal" << std::endl;
  EXPECT_EQ(t.out().find("waited"), std::string::npos) << t.out();
  EXPECT_EQ(t.out().find("bye."), std::string::npos) << t.out();
  EXPECT_TRUE(t.terminal_restored());

  // A SIGINT that another process sends while the editor waits at the prompt (where the user's
  // Ctrl+C is a key) stops the session as it stops any command: 130, not a word, and the
  // terminal as it was.
  auto k = zv::cli::testing::on_terminal({"ble", "session", "--protocol", "legacy", "--session-key", key},
                                         env_for(adapter.backend()), false);
  ASSERT_TRUE(k.wait_for(Capture::terminal, "Ondrel connected.")) << k.screen();
  ASSERT_TRUE(k.wait_until([&] { return !k.terminal_canonical(); })) << k.screen();
  const auto screen_before = k.screen().size();
  ASSERT_TRUE(k.signal(SIGINT));
  EXPECT_EQ(k.wait_exit(), 130) << k.screen() << k.out();
  EXPECT_EQ(k.screen().find("rror", screen_before), std::string::npos) << k.screen();
  EXPECT_EQ(k.screen().find("cancel", screen_before), std::string::npos) << k.screen();
  EXPECT_TRUE(k.terminal_restored()) << "the editor's mode does not outlive the process";
}

// A firmware line (`dfu state <target>`) reads the adapter's image slots over SMP; the adapter
// holds its answer back. Ctrl+C then ends that line alone: the adapter receives nothing more, the
// line says nothing, and the prompt comes back. In a batch SIGINT and SIGTERM end the session as
// they end a program, and nothing more goes to the adapter either.
TEST_F(SessionProgram, AFirmwareLineStoppedWhileTheAdapterHoldsItsAnswerSendsNothingMore) {
  const std::string line = "dfu state C0:FF:EE:00:00:DF";
  const auto state_requests = [](const zv::testkit::VirtualAdapterProcess& a) {
    return occurrences(a.output(), "\nsmp state ");
  };
  {
    zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, adapter_socket("a10.sock"), "dfu",
                                               {"--smp-silent", "state", "--trace-requests"});
    auto p = zv::cli::testing::on_terminal({"ble", "session", "--protocol", "legacy", "--session-key", key},
                                           env_for(adapter.backend()), false);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.wait_until([&] { return !p.terminal_canonical(); })) << p.screen();
    p.type(line + "\n");
    ASSERT_TRUE(p.wait_until([&] { return state_requests(adapter) == 1u; })) << p.screen() << adapter.output();
    const auto screen_before = p.screen().size();
    const auto interrupted = std::chrono::steady_clock::now();
    ASSERT_TRUE(p.signal(SIGINT, true));
    ASSERT_TRUE(p.wait_until([&] { return !p.terminal_canonical(); })) << p.screen();
    const auto took = std::chrono::steady_clock::now() - interrupted;
    EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    std::cout << "stop row | session line `" << line << "`, SIGINT | the prompt back "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after the signal"
              << std::endl;
    p.type("\x03");
    EXPECT_EQ(p.wait_exit(), 0) << p.screen() << p.out();
    EXPECT_NE(p.out().find("bye."), std::string::npos) << p.out();
    EXPECT_EQ(p.screen().find("rror", screen_before), std::string::npos) << p.screen();
    EXPECT_EQ(p.screen().find("cancel", screen_before), std::string::npos) << p.screen();
    EXPECT_TRUE(p.terminal_restored());
    adapter.stop(SIGTERM);
    EXPECT_EQ(state_requests(adapter), 1u) << adapter.output();
    EXPECT_EQ(adapter.output().find("\nsmp ", adapter.output().find("\nsmp state ") + 1), std::string::npos)
        << adapter.output();
  }
  for (const int sig : {SIGINT, SIGTERM}) {
    const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
    SCOPED_TRACE("a batch, " + name);
    zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, adapter_socket("a11.sock"), "dfu",
                                               {"--smp-silent", "state", "--trace-requests"});
    const auto file = batch("dfu-state.txt", line + "\n" + line + "\n");
    zv::testkit::RunningProgram b({.program = ZV_PROGRAM,
                                   .args = {"ble", "session", "--protocol", "legacy", "--session-key", key, "--batch",
                                            file.string(), "--wait-connect", "0"},
                                   .env = env_for(adapter.backend())});
    ASSERT_TRUE(b.wait_until([&] { return state_requests(adapter) == 1u; })) << b.out() << b.err();
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_TRUE(b.signal(sig));
    EXPECT_EQ(b.wait_exit(), 128 + sig) << b.out() << b.err();
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    std::cout << "stop row | session batch line `" << line << "`, " << name << " | status 128+" << sig << " | ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after the signal"
              << std::endl;
    EXPECT_EQ(b.err().find("rror"), std::string::npos) << b.err();
    EXPECT_EQ(b.err().find("cancel"), std::string::npos) << b.err();
    EXPECT_EQ(b.out().find("Batch complete"), std::string::npos) << b.out();
    adapter.stop(SIGTERM);
    EXPECT_EQ(state_requests(adapter), 1u) << adapter.output();
  }
}

// The line editor on a real terminal: typed lines run, the up arrow brings back the latest line,
// and Ctrl+D at an empty prompt ends the session with status 0 and the terminal as it was.
TEST_F(SessionProgram, InteractiveSessionRecallsHistoryAndEndsOnCtrlD) {
  // No greeting from the adapter: after its connection line nothing but the editor draws "> ".
  zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, adapter_socket("a6.sock"), "normal");
  auto p = zv::cli::testing::on_terminal({"ble", "session", "--protocol", "legacy", "--session-key", key},
                                         env_for(adapter.backend()), false);
  ASSERT_TRUE(p.started());
  // Lines the adapter's connection prints land above the prompt, which is drawn again after them.
  ASSERT_TRUE(p.wait_for(Capture::terminal, "Ondrel connected.")) << p.screen();
  ASSERT_TRUE(p.wait_for(Capture::terminal, "> ", p.screen().find("Ondrel connected."))) << p.screen();
  ASSERT_TRUE(p.wait_until([&] { return !p.terminal_canonical(); })) << p.screen();
  // Types keys that end with Enter and waits until the editor reads the next line: on Enter it
  // moves to a new line and gives the terminal back, and once the line has run it draws the
  // prompt and takes the terminal again.
  auto enter = [&](const std::string& keys) {
    const auto mark = p.screen().size();
    p.type(keys);
    return p.wait_until([&] {
      const auto nl = p.screen().find('\n', mark);
      return nl != std::string::npos && p.screen().find("> ", nl) != std::string::npos && !p.terminal_canonical();
    });
  };
  const std::string listing = "Controller App <-> Ondrel INFO message types:";
  // A line's output reaches standard output (a pipe here) before the editor prompts again.
  auto printed = [&](const std::string& text, std::size_t times) {
    return p.wait_until([&] { return occurrences(p.out(), text) >= times; }) && occurrences(p.out(), text) == times;
  };
  ASSERT_TRUE(enter("messages\r")) << p.screen();
  ASSERT_TRUE(printed(listing, 1)) << p.out();
  ASSERT_TRUE(enter("wait 0.25\r")) << p.screen();
  ASSERT_TRUE(printed("waited 0.25s", 1)) << p.out();
  // Up arrow, Enter: the latest line runs again, not the one before it.
  ASSERT_TRUE(enter("\x1b[A\r")) << p.screen();
  ASSERT_TRUE(printed("waited 0.25s", 2)) << p.out();
  EXPECT_EQ(occurrences(p.out(), listing), 1u) << p.out();
  // A recalled line that fails is shown and the session reads on.
  ASSERT_TRUE(enter("bogus\r")) << p.screen();
  ASSERT_TRUE(enter("\x1b[A\r")) << p.screen();
  ASSERT_TRUE(p.wait_until([&] { return occurrences(p.screen(), "unknown command: bogus (try 'help')") == 2; }))
      << p.screen();

  p.type("\x04");
  EXPECT_EQ(p.wait_exit(), 0) << p.screen() << p.out();
  EXPECT_NE(p.out().find("bye."), std::string::npos) << p.out();
  EXPECT_EQ(p.screen().find("readline error"), std::string::npos) << p.screen();
  EXPECT_TRUE(p.terminal_restored());
}

TEST_F(SessionProgram, FullScreenViewRunsCommandsAndRestoresTheTerminalOnQuit) {
  zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, adapter_socket("a4.sock"), "normal",
                                             {"--greet"});
  auto env = env_for(adapter.backend());
  env.erase("CI");
  auto p = zv::cli::testing::on_terminal({"ble", "session", "--protocol", "legacy", "--session-key", key, "--tui"}, env,
                                         true);
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.wait_for(Capture::terminal, "Zentravoke BLE Session")) << p.screen();
  ASSERT_TRUE(p.wait_for(Capture::terminal, "TUI ready. Press ? for help, : for command, q to quit."));
  p.type("\t");
  ASSERT_TRUE(p.wait_for(Capture::terminal, "Protocol Log"));
  p.type(":messages\r");
  ASSERT_TRUE(p.wait_for(Capture::terminal, "ok: messages")) << p.screen();
  p.type(":bogus\r");
  ASSERT_TRUE(p.wait_for(Capture::terminal, "error: unknown command: bogus")) << p.screen();
  p.type("q");
  EXPECT_EQ(p.wait_exit(), 0) << p.screen();
  EXPECT_NE(p.screen().find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(p.screen().rfind("\x1b[?1049l"), std::string::npos);
  EXPECT_GT(p.screen().rfind("\x1b[?1049l"), p.screen().rfind("\x1b[?1049h"));
  EXPECT_TRUE(p.terminal_restored());
}

// No adapter ever subscribes (the adapter process plays firmware-update mode): 60 s after the
// start the watchdog ends the process with status 4, over the full-screen view, and the
// terminal is left as it was found.
TEST_F(SessionProgram, WatchdogEndsTheProcessWithStatusFourAndRestoresTheTerminal) {
  zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, adapter_socket("a5.sock"), "dfu");
  auto env = env_for(adapter.backend());
  auto p = zv::cli::testing::on_terminal({"ble", "session", "--protocol", "legacy", "--session-key", key, "--tui"}, env,
                                         true);
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.wait_for(Capture::terminal, "Zentravoke BLE Session")) << p.screen();
  EXPECT_EQ(p.wait_exit(60s + zv::testkit::hang_limit), 4) << p.screen();
  EXPECT_NE(p.screen().find("No Ondrel connected and subscribed within 60s; exiting BLE session."), std::string::npos);
  EXPECT_GT(p.screen().rfind("\x1b[?1049l"), p.screen().rfind("\x1b[?1049h"));
  EXPECT_TRUE(p.terminal_restored());
}

}  // namespace

}  // namespace session_e2e_test
