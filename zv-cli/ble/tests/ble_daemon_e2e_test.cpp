// End-to-end: `zentravoke ble daemon …` run as whole processes with the `virtual` BLE backend,
// the virtual adapter in a process of its own, and methods called through the daemon's socket.
// Every process a test starts is stopped when it ends, whatever its outcome.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble_daemon/client.hpp>
#include <zv/ble_daemon/files.hpp>
#include <zv/core/async.hpp>
#include <zv/testkit/foreign_server.hpp>
#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_process.hpp>

#include "../../tests/spine/temp_dir.hpp"

namespace ble_daemon_e2e_test {

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using zv::cli::testing::read_file;
using zv::testkit::Capture;
using zv::testkit::eventually;
using zv::testkit::ProgramResult;
using zv::testkit::RunningProgram;
namespace bd = zv::ble_daemon;

const auto& home = zv::testkit::test_home();

class BleDaemonProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    bd::pidfile::remove(*bd::paths::pid_path());
  }
  void TearDown() override {
    // Never leaves a daemon behind.
    // (The daemon runs another program than this test, so only liveness is asked here.)
    if (auto pid = bd::pidfile::read_pid(*bd::paths::pid_path()); pid && bd::pidfile::process_alive(*pid)) {
      if (static_cast<pid_t>(*pid) != adapter_.pid()) {
        run({"ble", "daemon", "stop"});
        if (bd::pidfile::process_alive(*pid)) ::kill(static_cast<pid_t>(*pid), SIGKILL);
      }
    }
    bd::pidfile::remove(*bd::paths::pid_path());
  }

  std::map<std::string, std::string> env() {
    std::map<std::string, std::string> extra{{"ZENTRAVOKE_BLE_BACKEND", adapter_.backend()},
                                             {"NO_COLOR", "1"}};
    if (const char* x = std::getenv("XDG_RUNTIME_DIR")) extra["XDG_RUNTIME_DIR"] = x;
    return zv::testkit::program_env(home.path(), extra);
  }

  ProgramResult run(const std::vector<std::string>& args) { return zv::testkit::run_program(ZV_PROGRAM, args, env()); }

  std::expected<json, std::string> call(std::string method, json params) {
    asio::io_context io;
    return zv::core::run_to_end(io, bd::client::call(std::move(method), std::move(params), 5s));
  }

  zv::testkit::VirtualAdapterProcess adapter_{ZV_VIRTUAL_ADAPTER_PROGRAM, (home.path() / "adapter.sock").string(),
                                              "normal"};
};

TEST_F(BleDaemonProgram, StartCallStatusStop) {
  const std::string key = "0102030405060708";
  auto started = run({"ble", "daemon", "start", "--session-key", key, "--local-name", "e2e"});
  ASSERT_EQ(started.status, 0) << started.out << started.err << read_file(*bd::paths::log_path());
  EXPECT_NE(started.out.find("ble-daemon started (pid="), std::string::npos) << started.out;
  auto pid = bd::pidfile::read_pid(*bd::paths::pid_path());
  ASSERT_TRUE(pid);
  // The daemon's own start-up line names the socket by its full path, as the command's line does.
  EXPECT_NE(started.out.find("sock=" + bd::paths::socket_path()->string() + ")"), std::string::npos) << started.out;
  EXPECT_NE(
      read_file(*bd::paths::log_path())
          .find("ble-daemon started: pid=" + std::to_string(*pid) + " sock=" + bd::paths::socket_path()->string()),
      std::string::npos)
      << read_file(*bd::paths::log_path());
  // The key never shows on the daemon's command line.
  auto cmdline = read_file("/proc/" + std::to_string(*pid) + "/cmdline");
  EXPECT_NE(cmdline.find("--foreground"), std::string::npos);
  EXPECT_NE(cmdline.find("e2e"), std::string::npos);
  EXPECT_EQ(cmdline.find(key), std::string::npos) << cmdline;
  // Nor in its environment, which others of the user can read for the daemon's whole life.
  auto environ_text = read_file("/proc/" + std::to_string(*pid) + "/environ");
  EXPECT_NE(environ_text.find("HOME="), std::string::npos) << "the environment was read";
  EXPECT_EQ(environ_text.find(key), std::string::npos);

  // Methods through the socket reach the adapter process.
  std::string last;
  ASSERT_TRUE(eventually([&] {
    auto s = call("status", nullptr);
    last = s ? s->dump() : s.error();
    return s && (*s)["ondrel"]["connected"] == true;
  })) << adapter_.output() << last;
  auto sent = call("hid.raw", {{"mode", "kbm"}, {"report_hex", "000004000000000000000000"}});
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ((*sent)["sent"], 1);
  EXPECT_TRUE(adapter_.wait_for(Capture::out, "hid 000004000000000000000000"));
  auto jc2 = call("peripheral.jc2", {{"sub", "family"}});
  ASSERT_TRUE(jc2) << jc2.error();
  EXPECT_EQ((*jc2)["family"]["left"], "original_path");

  auto status = run({"ble", "daemon", "status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_NE(status.out.find("ble-daemon running (pid=" + std::to_string(*pid) + ")"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("\"local_name\": \"e2e\""), std::string::npos) << status.out;
  auto json_status = run({"--json", "ble", "daemon", "status"});
  auto parsed = json::parse(json_status.out, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << json_status.out;
  EXPECT_EQ(parsed["running"], true);
  EXPECT_EQ(parsed["remote"]["peripheral"]["local_name"], "e2e");
  auto path = run({"ble", "daemon", "socket-path"});
  EXPECT_EQ(path.out, bd::paths::socket_path()->string() + "\n");

  auto again = run({"ble", "daemon", "start", "--session-key", key});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("Error: daemon already running (pid=" + std::to_string(*pid)), std::string::npos) << again.err;

  auto stopped = run({"ble", "daemon", "stop"});
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_NE(stopped.out.find("ble-daemon stopped (pid=" + std::to_string(*pid) + ", via rpc)"), std::string::npos)
      << stopped.out << stopped.err;
  EXPECT_FALSE(bd::pidfile::read_pid(*bd::paths::pid_path()));
  // The safety release went to the adapter before the daemon ended.
  const auto log = read_file(*bd::paths::log_path());
  EXPECT_NE(log.find("shutdown safety release sent (kbm, len=12)"), std::string::npos) << log;
  auto gone = run({"--json", "ble", "daemon", "status"});
  EXPECT_EQ(gone.out, "{\"pid\":null,\"running\":false,\"socket\":\"" + bd::paths::socket_path()->string() + "\"}\n");
  EXPECT_EQ(gone.err, "");
}

// The pid after "pid=" in `text`, following `after`; 0 when there is none.
std::uint32_t pid_in(const std::string& text, const std::string& after) {
  const auto at = text.find(after);
  if (at == std::string::npos) return 0;
  return static_cast<std::uint32_t>(std::strtoul(text.c_str() + at + after.size(), nullptr, 10));
}

// Two starts at once: one daemon lives, only the start whose child it is says it started, and the
// other names that same daemon as already running. Each round is a race that the starter lost about
// one time in four when it took any daemon that answered for its own child.
TEST_F(BleDaemonProgram, TwoStartsAtOnceAgreeOnTheOneDaemon) {
  const std::vector<std::string> start{"ble", "daemon", "start", "--session-key", "0102030405060708"};
  for (int round = 1; round <= 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RunningProgram first({.program = ZV_PROGRAM, .args = start, .env = env()});
    RunningProgram second({.program = ZV_PROGRAM, .args = start, .env = env()});
    const int first_status = first.wait_exit().value_or(-1);
    const int second_status = second.wait_exit().value_or(-1);
    ASSERT_NE(first_status, -1) << "a start still runs";
    ASSERT_NE(second_status, -1) << "a start still runs";
    const bool first_won = first_status == 0;
    RunningProgram& winner = first_won ? first : second;
    RunningProgram& loser = first_won ? second : first;
    const auto daemon = bd::pidfile::read_pid(*bd::paths::pid_path());
    ASSERT_TRUE(daemon) << first.err() << second.err();
    EXPECT_TRUE(bd::pidfile::process_alive(*daemon));
    EXPECT_EQ(std::min(first_status, second_status), 0) << first.err() << second.err();
    EXPECT_EQ(std::max(first_status, second_status), 1) << first.out() << second.out();
    EXPECT_EQ(pid_in(winner.out(), "ble-daemon started (pid="), *daemon) << winner.out();
    EXPECT_EQ(pid_in(loser.out(), "ble-daemon started (pid="), 0u) << loser.out();
    EXPECT_EQ(pid_in(loser.err(), "Error: daemon already running (pid="), *daemon) << loser.err();
    auto stopped = run({"ble", "daemon", "stop"});
    ASSERT_EQ(stopped.status, 0) << stopped.out << stopped.err;
  }
}

TEST_F(BleDaemonProgram, ChildThatFailsIsReportedWithItsLog) {
  auto r = run({"ble", "daemon", "start", "--session-key", "010203040506070g"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Error: daemon exited early (pid="), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("status=exit status: 1). Recent log lines:\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("failed to start peripheral: session key must be exactly 16 hex chars (8 bytes)"), std::string::npos)
      << r.err;
  EXPECT_FALSE(bd::pidfile::read_pid(*bd::paths::pid_path()));
}

// A server of another program at the daemon's socket keeps it: a start, in the background or
// in the foreground, refuses with the reason and status 1 and leaves no pid file, and that
// server's clients still reach it.
TEST_F(BleDaemonProgram, AServerOfAnotherProgramAtTheSocketKeepsIt) {
  const std::string key = "0102030405060708";
  const auto socket = *bd::paths::socket_path();
  const std::string refusal = "create named pipe " + socket.string() + ": another server answers there";
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string err_begins;
  };
  const Case cases[] = {
      {"in the background: the launcher reports its child's refusal",
       {"ble", "daemon", "start", "--session-key", key},
       "Error: daemon exited early (pid="},
      {"in the foreground", {"ble", "daemon", "start", "--foreground", "--session-key", key}, "Error: " + refusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    zv::testkit::ForeignServer other(socket);
    RunningProgram start({.program = ZV_PROGRAM, .args = c.args, .env = env()});
    // A daemon that took the socket would serve on: it is stopped then rather than waited for.
    if (start.wait_until([&] { return !other.holds_path(); })) {
      ADD_FAILURE() << "the daemon took the other server's socket";
      start.signal(SIGINT);
      run({"ble", "daemon", "stop"});
    }
    EXPECT_EQ(start.wait_exit(), 1) << start.out() << start.err();
    EXPECT_TRUE(start.err().starts_with(c.err_begins)) << start.err();
    EXPECT_NE(start.err().find(refusal), std::string::npos) << start.err();
    EXPECT_FALSE(bd::pidfile::read_pid(*bd::paths::pid_path()));
    EXPECT_TRUE(other.holds_path());
    EXPECT_TRUE(other.reached()) << "its clients no longer reach it";
  }
}

TEST_F(BleDaemonProgram, PidOfAnotherProgramIsNeitherObeyedNorBlocking) {
  // The adapter process is alive but is not this program.
  const std::string other = std::to_string(adapter_.pid());
  {
    std::ofstream(*bd::paths::pid_path()) << other;
  }
  auto status = run({"ble", "daemon", "status"});
  EXPECT_NE(status.err.find("ble-daemon is NOT running"), std::string::npos) << status.err;
  EXPECT_NE(status.out.find("stale pid file points to pid=" + other), std::string::npos) << status.out;
  auto stop = run({"ble", "daemon", "stop"});
  EXPECT_EQ(stop.status, 0);
  EXPECT_NE(stop.err.find("pid " + other + " is not running; cleaning up stale pid file"), std::string::npos) << stop.err;
  EXPECT_EQ(::kill(adapter_.pid(), 0), 0) << "the other program was not signalled";
  {
    std::ofstream(*bd::paths::pid_path()) << other;
  }
  auto start = run({"ble", "daemon", "start", "--session-key", "0102030405060708"});
  EXPECT_EQ(start.status, 0) << start.err;
  EXPECT_NE(start.err.find("stale pid file (pid=" + other + " not running); cleaning up"), std::string::npos) << start.err;
}

// What one client saw of the daemon while it sent until the daemon ended its connection.
struct Sender {
  int answered = 0;
  int refused = 0;
  std::vector<std::string> unmatched;  // replies that name another request than theirs, or none
};

// A client of the daemon's socket that sends batches of pings, each with an id of its own (a
// number or a text), and reads the replies of each batch, which come in the order sent, until
// the daemon ends the connection; `started` counts it once its first reply has come.
Sender send_until_closed(const std::filesystem::path& socket, int client, std::atomic<int>& started) {
  Sender seen;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socket.c_str(), socket.native().size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    seen.unmatched.push_back(std::string("connect: ") + std::strerror(errno));
    return seen;
  }
  constexpr int batch = 4;
  std::string buf;
  bool open = true;
  for (int round = 0; open; ++round) {
    std::vector<json> ids;
    std::string wire;
    for (int k = 0; k < batch; ++k) {
      const int n = round * batch + k;
      ids.push_back(client % 2 ? json("c" + std::to_string(client) + "-" + std::to_string(n)) : json(client * 1000000 + n));
      wire += json{{"jsonrpc", "2.0"}, {"method", "ping"}, {"id", ids.back()}}.dump() + "\n";
    }
    if (::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(wire.size())) break;
    for (int k = 0; k < batch && open; ++k) {
      std::size_t end;
      while ((end = buf.find('\n')) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        char chunk[4096];
        const auto n = ::poll(&p, 1, zv::testkit::hang_limit_ms) == 1 ? ::read(fd, chunk, sizeof chunk) : -1;
        if (n <= 0) {
          open = false;
          break;
        }
        buf.append(chunk, static_cast<std::size_t>(n));
      }
      if (!open) break;
      const std::string line = buf.substr(0, end);
      buf.erase(0, end + 1);
      const auto reply = json::parse(line, nullptr, false);
      if (reply.is_discarded() || !reply.contains("id") || reply["id"] != ids[static_cast<std::size_t>(k)])
        seen.unmatched.push_back("sent id " + ids[static_cast<std::size_t>(k)].dump() + ", got " + line);
      if (reply.contains("error")) {
        // The daemon takes nothing after a refusal: the connection ends.
        ++seen.refused;
        if (reply["error"]["message"] != "daemon is shutting down") seen.unmatched.push_back(line);
        open = false;
      } else if (seen.answered++ == 0) {
        ++started;
      }
    }
  }
  ::close(fd);
  return seen;
}

// Many clients keep sending while the daemon stops: each reply, an answer or the refusal of a
// request that came after the stop began, carries the id of the request it answers, so that no
// client is left with a reply it cannot match to what it sent.
TEST_F(BleDaemonProgram, EveryRefusalAtAStopCarriesItsRequestsId) {
  constexpr int clients = 16;
  RunningProgram daemon({.program = ZV_PROGRAM,
                         .args = {"ble", "daemon", "start", "--foreground", "--session-key", "0102030405060708"},
                         .env = env()});
  ASSERT_TRUE(eventually([&] {
    auto s = call("status", nullptr);
    return s && (*s)["ondrel"]["connected"] == true;
  })) << daemon.out() << daemon.err();
  const auto socket = *bd::paths::socket_path();
  std::atomic<int> started{0};
  std::vector<Sender> seen(clients);
  std::vector<std::thread> senders;
  for (int i = 0; i < clients; ++i)
    senders.emplace_back([&, i] { seen[static_cast<std::size_t>(i)] = send_until_closed(socket, i, started); });
  EXPECT_TRUE(eventually([&] { return started.load() == clients; })) << "not every client was answered";
  auto stopped = call("shutdown", nullptr);
  EXPECT_TRUE(stopped) << stopped.error();
  for (auto& t : senders) t.join();
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.out() << daemon.err();
  int refused = 0;
  for (int i = 0; i < clients; ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    const auto& c = seen[static_cast<std::size_t>(i)];
    refused += c.refused;
    EXPECT_GT(c.answered, 0);
    EXPECT_TRUE(c.unmatched.empty()) << c.unmatched.size() << " replies not matched, the first: " << c.unmatched.front();
  }
  EXPECT_GT(refused, 0) << "no request came after the stop began: the stop was not under load";
}

// SIGTERM (what `ble daemon stop` sends to a daemon that does not answer, and a service
// manager) and SIGHUP (the daemon's terminal gone) stop the daemon as Ctrl+C does: the held key
// is released, the pid file and socket are removed, and it ends with status 0.
TEST_F(BleDaemonProgram, TermAndHangupStopTheDaemonAsCtrlCDoes) {
  const std::string key = "0102030405060708";
  struct Case {
    const char* why;
    int signal;
  };
  const Case cases[] = {{"Ctrl+C", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RunningProgram daemon({.program = ZV_PROGRAM,
                           .args = {"ble", "daemon", "start", "--foreground", "--session-key", key},
                           .env = env()});
    ASSERT_TRUE(eventually([&] {
      auto s = call("status", nullptr);
      return s && (*s)["ondrel"]["connected"] == true && daemon.handles_signal(c.signal);
    })) << daemon.out()
        << daemon.err();
    // A key held down when the signal comes.
    auto held = call("hid.raw", {{"mode", "kbm"}, {"report_hex", "000004000000000000000000"}});
    ASSERT_TRUE(held) << held.error();
    ASSERT_TRUE(adapter_.wait_for(Capture::out, "hid 000004000000000000000000"));
    daemon.signal(c.signal);
    EXPECT_EQ(daemon.wait_exit(std::chrono::seconds(20)), 0) << daemon.out() << daemon.err();
    const auto out = daemon.out();
    EXPECT_NE(out.find("ble-daemon shutting down"), std::string::npos) << out;
    EXPECT_NE(out.find("shutdown safety release sent (kbm, len=12)"), std::string::npos) << out;
    EXPECT_NE(out.find("ble-daemon stopped"), std::string::npos) << out;
    EXPECT_FALSE(bd::pidfile::read_pid(*bd::paths::pid_path()));
    EXPECT_FALSE(std::filesystem::exists(*bd::paths::socket_path()));
    EXPECT_TRUE(adapter_.wait_until([&] {
      const auto seen = adapter_.output();
      const auto released = seen.rfind("hid 000000000000000000000000");
      return released != std::string::npos && released > seen.rfind("hid 000004000000000000000000");
    })) << adapter_.output();
  }
}

}  // namespace

}  // namespace ble_daemon_e2e_test
