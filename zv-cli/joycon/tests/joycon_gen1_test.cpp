// `joycon gen1` against the HID fake.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/testkit/hid_fake.hpp>

#include "run_words.hpp"

namespace joycon_gen1_test {

namespace jc = zv::cli::commands::joycon;
namespace out = zv::cli::app::output;
using zv::testkit::VirtualGen1Joycon;
using zv::testkit::VirtualGen1Options;

struct Output {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `joycon gen1 <words>` against `controllers`, in JSON mode or not.
Output run_gen1(std::vector<std::string> words, std::vector<std::shared_ptr<VirtualGen1Joycon>> controllers,
                bool json) {
  auto hid = std::make_shared<zv::testkit::FakeHid>();
  for (auto& c : controllers) hid->add(c);
  asio::io_context io;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Output o;
  words.insert(words.begin(), "gen1");
  o.status = jc::testing::run_words(io, std::move(words), {.hid = hid}, json);
  o.out = ::testing::internal::GetCapturedStdout();
  o.err = ::testing::internal::GetCapturedStderr();
  return o;
}

TEST(JoyconGen1, ListTableJsonAndEmpty) {
  auto c = std::make_shared<VirtualGen1Joycon>();
  auto table = run_gen1({"list"}, {c}, false);
  EXPECT_EQ(table.status, 0);
  EXPECT_NE(table.out.find("| Joy-Con (R) | 98:b6:e9:9b:ed:d0 | yes       |"), std::string::npos) << table.out;
  auto js = run_gen1({"list"}, {c}, true);
  EXPECT_EQ(js.status, 0);
  EXPECT_EQ(nlohmann::json::parse(js.out),
            nlohmann::json::parse(R"j([{"name":"Joy-Con (R)","address":"98:b6:e9:9b:ed:d0","connected":true}])j"));
  auto empty = run_gen1({"list"}, {}, false);
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.out.find("No paired Joy-Con (Gen 1) devices found."), std::string::npos);
  auto empty_json = run_gen1({"list"}, {}, true);
  EXPECT_EQ(empty_json.status, 1) << "an empty Gen 1 listing fails in JSON mode too";
  EXPECT_EQ(empty_json.out, "[]\n");
}

TEST(JoyconGen1, ReadSimpleCountsThreeReports) {
  auto r = run_gen1({"read", "-n", "3"}, {std::make_shared<VirtualGen1Joycon>()}, false);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Connecting to Joy-Con Gen1  (mode=simple)"), std::string::npos);
  EXPECT_NE(r.out.find("[#   1] 0x3F  btn=-             L=(2048,   8)  R=(   0,   8)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[#   2] 0x3F  btn=A           "), std::string::npos);
  EXPECT_EQ(r.out.find("[#   4]"), std::string::npos);
  EXPECT_NE(r.out.find("\x1b[2m\nTotal reports received: 3\x1b[0m\n"), std::string::npos) << "an empty line, then the total";
}

TEST(JoyconGen1, ReadFullSwitchesOnceThenPrintsMotion) {
  auto c = std::make_shared<VirtualGen1Joycon>();
  auto r = run_gen1({"read", "-d", "98-B6-E9-9B-ED-D0", "-m", "full", "-n", "2"}, {c}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  const auto sent = c->subcommands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (zv::testkit::ReceivedSubcommand{0, 0x03, 0x30, 48}));
  EXPECT_EQ(sent[1], (zv::testkit::ReceivedSubcommand{1, 0x40, 0x01, 48}));
  std::istringstream lines(r.out);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["report_id"], 0x30);
    EXPECT_EQ(j["imu"][0]["accel_z"], 4096);
    ++n;
  }
  EXPECT_EQ(n, 2) << "JSON mode prints the reports alone";
}

TEST(JoyconGen1, FailuresEndWithFour) {
  struct Case {
    const char* why;
    std::vector<std::string> device;  // the option naming the controller, if any
    VirtualGen1Options options;
    std::string err;
  };
  const Case cases[] = {
      {"an address that names no controller opens nothing",
       {"-d", "aa:bb"},
       {},
       "\x1b[31mConnection failed: Joy-Con Gen1 device not found: aa:bb\x1b[39m\n"},
      {"a silent controller",
       {},
       {.silent = true},
       "\x1b[31mRead failed: Timed out waiting for Joy-Con Gen1 input report after 1000 ms\x1b[39m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> words{"read"};
    words.insert(words.end(), c.device.begin(), c.device.end());
    auto r = run_gen1(words, {std::make_shared<VirtualGen1Joycon>(c.options)}, false);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(JoyconGen1, CtrlCEndsAReadWithItsTotal) {
  auto c = std::make_shared<VirtualGen1Joycon>(VirtualGen1Options{.period = std::chrono::milliseconds(2)});
  // Ctrl+C once the loop is reading: its handler is in place before the first report is asked for.
  std::thread interrupt([c] {
    while (c->sent() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::raise(SIGINT);
  });
  auto r = run_gen1({"read"}, {c}, false);
  interrupt.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\x1b[2m\nTotal reports received: "), std::string::npos) << r.out;
}

}  // namespace joycon_gen1_test
