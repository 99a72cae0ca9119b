// The daemon-backed session against a real BLE daemon on a temporary socket, whose peripheral
// runs on the in-process GATT server with the virtual adapter connected.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble_daemon/client.hpp>
#include <zv/ble_daemon/run.hpp>
#include <zv/cli/ble_session/executor.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_host.hpp>

namespace zv::cli::commands::ble::session::testing {
namespace daemon_line_test {

namespace bd = zv::ble_daemon;
using Bytes = std::vector<std::uint8_t>;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

class DaemonSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)testkit::test_home();
    ::setenv("XDG_RUNTIME_DIR", testkit::test_home().path().c_str(), 1);
    ble_ = std::make_shared<testkit::FakeBle>(io.get_executor());
    gatt = std::static_pointer_cast<testkit::FakeGattServer>(ble_->gatt_server());
    adapter = std::make_shared<testkit::VirtualAdapterHost>(gatt, io.get_executor(), DeviceMode::Kbm);
    bd::server::RunEnvironment env;
    auto g = gatt;
    env.gatt_server = [g] { return g; };
    env.log = [](bd::server::LogLevel, std::string) {};
    env.watch_ctrl_c = false;
    bd::state::DaemonOptions options{.local_name = "zv", .session_key = "0x0102030405060708"};
    asio::co_spawn(io, bd::server::run(options, env), [this](std::exception_ptr, std::expected<void, std::string> r) {
      finished_ = true;
      run_error_ = r ? "" : r.error();
    });
    wait_until([&] { return finished_ || gatt->advertising().has_value(); });
    ASSERT_TRUE(gatt->advertising()) << run_error_;
    adapter->connect();
    settle();
  }
  void TearDown() override {
    if (!finished_) {
      drive(bd::client::call("shutdown", std::nullopt, std::chrono::seconds(5)));
      wait_until([&] { return finished_; });
    }
    io.stop();
  }

  template <class F>
  void wait_until(F ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready() && std::chrono::steady_clock::now() < deadline) io.run_one_for(std::chrono::milliseconds(20));
  }
  void settle() {
    for (int i = 0; i < 50 && io.poll_one(); ++i) {
    }
  }
  template <class T>
  T drive(asio::awaitable<T> op) {
    auto out = std::make_shared<std::optional<T>>();
    asio::co_spawn(io, std::move(op), [out](std::exception_ptr e, T v) {
      if (e) std::rethrow_exception(e);
      out->emplace(std::move(v));
    });
    wait_until([&] { return out->has_value(); });
    if (!out->has_value()) throw std::runtime_error("operation did not finish");
    return std::move(**out);
  }

  struct Ran {
    LineResult<LineOutcome> result = std::unexpected(LineError{"did not finish", {}});
    std::string out, err;
  };
  Ran line(std::string text) {
    Ran r;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    r.result = drive(execute_daemon_line(std::move(text), session));
    settle();
    r.out = ::testing::internal::GetCapturedStdout();
    r.err = ::testing::internal::GetCapturedStderr();
    return r;
  }

  asio::io_context io;
  std::shared_ptr<testkit::FakeGattServer> gatt;
  std::shared_ptr<testkit::VirtualAdapterHost> adapter;
  DaemonSession session;

 private:
  std::shared_ptr<testkit::FakeBle> ble_;
  bool finished_ = false;
  std::string run_error_;
};

TEST_F(DaemonSessionTest, HidLinesBecomeDaemonCalls) {
  auto key = line("KEY a,,b ctrl,shift");
  ASSERT_TRUE(key.result) << key.result.error().message;
  EXPECT_TRUE(contains(key.out, "sent key"));
  wait_until([&] { return adapter->reports_of(DeviceMode::Kbm).size() >= 2; });
  EXPECT_GE(adapter->reports_of(DeviceMode::Kbm).size(), 2u);

  auto text = line("text hi there");
  ASSERT_TRUE(text.result) << text.result.error().message;
  EXPECT_TRUE(contains(text.out, "typed 8 chars")) << text.out;

  auto wrong = line("nspro A");
  ASSERT_TRUE(wrong.result);
  EXPECT_TRUE(contains(wrong.err, "nspro only works in nspro mode. Use: mode nspro"));
}

TEST_F(DaemonSessionTest, ModeSwitchGoesThroughTheDaemon) {
  auto same = line("mode KBM");
  ASSERT_TRUE(same.result);
  EXPECT_TRUE(contains(same.out, "Already in kbm mode."));

  auto sw = line("mode nspro");
  ASSERT_TRUE(sw.result) << sw.result.error().message;
  EXPECT_TRUE(contains(sw.out, "Sent DEVICE_TYPE_WRITE_REQ → nspro (Ondrel will reboot)"));
  EXPECT_EQ(session.mode, DeviceMode::NsPro);
  wait_until([&] { return adapter->mode() == DeviceMode::NsPro; });
  EXPECT_EQ(adapter->mode(), DeviceMode::NsPro);
}

// Usage slips and unknown message names print their warning and make no call: the line goes on
// as if it had not been typed.
TEST_F(DaemonSessionTest, UsageSlipsAndUnknownNamesOnlyWarn) {
  struct Case {
    std::string line, warning;
    DeviceMode mode = DeviceMode::Kbm;
  };
  const std::vector<Case> cases{
      {"key", "usage: key <keys> [mods]"},
      {"mouse wheel 3", "usage: mouse <move <dx> <dy> | click [left|right|middle] | scroll <n>>"},
      {"nspro", "usage: nspro <button> [hold-ms]", DeviceMode::NsPro},
      {"xbox", "usage: xbox <button>", DeviceMode::Xbox360},
      {"mode status", "usage: mode <kbm|nspro|xbox360>"},
      {"mode gamepad", "usage: mode <kbm|nspro|xbox360>"},
      {"info", "usage: info <name|0xNN> [payload-hex]"},
      {"info 0x1ff", "unknown INFO message type: 0x1ff. Use `msgs`."},
      {"ack nonsense", "unknown ACK message type: nonsense. Use `msgs`."},
      {"jc2",
       "usage: jc2 <activate|deactivate|status|detail|family|monitor|stop-scan|resume-scan|disconnect "
       "<side>|mapping|button|enable|disable|imu-priority|passthrough <on|off>|imu <on|off> "
       "[--left|--right|--both]|rumble [short|long|stop] [--side left|right|both]|read-mapping|write-mapping "
       "<path>|set-mapping --field k=v>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    session.mode = c.mode;
    const auto frames = adapter->info_frames().size();
    auto r = line(c.line);
    ASSERT_TRUE(r.result) << r.result.error().message;
    EXPECT_TRUE(std::holds_alternative<Continue>(*r.result));
    EXPECT_TRUE(contains(r.err, c.warning)) << r.err;
    EXPECT_FALSE(contains(r.err, "✖")) << r.err;
    EXPECT_EQ(adapter->info_frames().size(), frames) << "no call reached the adapter";
    EXPECT_TRUE(adapter->reports().empty());
  }
}

TEST_F(DaemonSessionTest, RawInfoAndLocalOnlyCommands) {
  auto info = line("info 0x09");
  ASSERT_TRUE(info.result) << info.result.error().message;
  EXPECT_TRUE(contains(info.out, "[INFO_TX] 0x09 ondrel-status-req len=0 payload=-"));
  EXPECT_TRUE(contains(info.out, "for 0x8d ACK"));
  wait_until([&] { return !adapter->info_frames().empty() && adapter->info_frames().back() == Bytes{0x09, 0x00}; });
  EXPECT_EQ(adapter->info_frames().back(), (Bytes{0x09, 0x00}));

  auto ack = line("ack");
  ASSERT_TRUE(ack.result) << ack.result.error().message;
  wait_until([&] { return adapter->reboot_acks() > 0; });
  EXPECT_EQ(adapter->reboot_acks(), 1);

  EXPECT_EQ(line("reboot").result.error().message, "unknown command: reboot (try 'help')");
  auto recv = line("recv");
  ASSERT_TRUE(recv.result);
  EXPECT_TRUE(contains(recv.err, "recv is local-session only."));
  auto monitor = line("jc2 show");
  ASSERT_TRUE(monitor.result);
  EXPECT_TRUE(contains(monitor.err, "jc2 monitor is local BLE session only"));
}

TEST_F(DaemonSessionTest, Jc2AndMacroGoThroughTheirMethods) {
  auto status = line("jc2 status");
  ASSERT_TRUE(status.result) << status.result.error().message;
  EXPECT_TRUE(contains(status.out, "{")) << status.out;
  // The family query's reply is printed as the local session prints it, not as JSON.
  auto family = line("jc2 family");
  ASSERT_TRUE(family.result) << family.result.error().message;
  EXPECT_TRUE(contains(family.out, "JC2 family: left=original_path (原装 Joy-Con 2 路径), right=third_party (第三方兼容手柄)"))
      << family.out;
  EXPECT_FALSE(contains(family.out, "{")) << family.out;
  auto macro = line("macro list");
  ASSERT_TRUE(macro.result) << macro.result.error().message;
}

TEST_F(DaemonSessionTest, BatchEchoesLinesAndGoesOnAfterAFailure) {
  const auto path = testkit::test_home().path() / "daemon-batch.txt";
  std::ofstream(path, std::ios::binary) << "# comment\r\n\r\nstatus\r\nbogus\r\nwait 0\r\nquit\r\nkey a\r\n";
  SessionArgs args;
  args.batch = path.string();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto r = drive(run_daemon_session(args, {}));
  const auto out = ::testing::internal::GetCapturedStdout();
  const auto err = ::testing::internal::GetCapturedStderr();
  // The lines after the failed one ran; the session ends with the count of failed lines.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "1 of 4 batch lines failed");
  EXPECT_TRUE(contains(out, "[daemon] bound to ")) << out;
  EXPECT_TRUE(contains(out, "(kbm), advertising as ")) << out;
  EXPECT_TRUE(contains(out, "> status"));
  EXPECT_TRUE(contains(err, "unknown command: bogus (try 'help')"));
  EXPECT_TRUE(contains(out, "waited 0s"));
  EXPECT_FALSE(contains(out, "> key a")) << "quit ends the batch";
  EXPECT_TRUE(contains(out, "Batch complete; daemon remains running."));

  std::ofstream(path, std::ios::binary | std::ios::trunc) << "status\nwait 0\n";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto clean = drive(run_daemon_session(args, {}));
  const auto clean_out = ::testing::internal::GetCapturedStdout();
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(clean) << clean.error();
  EXPECT_TRUE(contains(clean_out, "Batch complete; daemon remains running."));
}

class ScriptedReader final : public LineReader {
 public:
  explicit ScriptedReader(std::deque<ReadLine> lines) : lines_(std::move(lines)) {}
  asio::awaitable<std::expected<ReadLine, std::string>> read_line(std::string prompt) override {
    prompts.push_back(std::move(prompt));
    if (lines_.empty()) co_return ReadLine{ReadLine::Kind::end_of_input, {}};
    auto l = std::move(lines_.front());
    lines_.pop_front();
    co_return l;
  }
  void add_history(std::string line) override { history.push_back(std::move(line)); }
  std::vector<std::string> prompts, history;

 private:
  std::deque<ReadLine> lines_;
};

TEST_F(DaemonSessionTest, InteractiveLoopKeepsHistoryAndEndsOnInterruptOrError) {
  auto reader = std::make_shared<ScriptedReader>(std::deque<ReadLine>{{ReadLine::Kind::line, "  "},
                                                                      {ReadLine::Kind::line, "# note"},
                                                                      {ReadLine::Kind::line, " wait 0 "},
                                                                      {ReadLine::Kind::line, "bogus"},
                                                                      {ReadLine::Kind::interrupted, {}},
                                                                      {ReadLine::Kind::line, "never read"}});
  DaemonLoopHooks hooks;
  hooks.reader = reader;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto r = drive(run_daemon_session(SessionArgs{}, hooks));
  const auto out = ::testing::internal::GetCapturedStdout();
  const auto err = ::testing::internal::GetCapturedStderr();
  // A failed typed line is shown and the loop reads on; the session itself still succeeds.
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(contains(err, "unknown command: bogus (try 'help')")) << err;
  EXPECT_EQ(reader->history, (std::vector<std::string>{"wait 0", "bogus"}));
  EXPECT_EQ(reader->prompts.size(), 5u);
  EXPECT_EQ(reader->prompts.front(), "(daemon)> ");
  EXPECT_TRUE(contains(out, "bye (daemon keeps running)."));

  auto broken = std::make_shared<ScriptedReader>(std::deque<ReadLine>{{ReadLine::Kind::error, "terminal gone"}});
  hooks.reader = broken;
  ::testing::internal::CaptureStdout();
  auto e = drive(run_daemon_session(SessionArgs{}, hooks));
  (void)::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "readline error: terminal gone");
}

}  // namespace daemon_line_test
}  // namespace zv::cli::commands::ble::session::testing
