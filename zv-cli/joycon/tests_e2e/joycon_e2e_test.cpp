// The `joycon` and `sim` commands as whole processes through the `virtual` BLE backend, against
// the virtual Joy-Con 2, clone and simulator host of the test kit served by zv_virtual_adapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_process.hpp>

namespace joycon_e2e_test {

namespace {

using nlohmann::json;
using zv::testkit::ProgramResult;

const std::string exe = ZV_BINARY_DIR "/zv-cli/zentravoke";
const std::string original = "AA:BB:CC:00:00:01";  // "Joy-Con (L)", original path
const std::string clone = "AA:BB:CC:00:00:02";     // "Joy-Con 2 (R)", third party

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<json> json_lines(const std::string& text) {
  std::vector<json> out;
  for (const auto& l : lines_of(text)) out.push_back(json::parse(l));  // throws on anything else
  return out;
}

class JoyconE2e : public ::testing::Test {
 protected:
  zv::testkit::TempHome home;
  zv::testkit::VirtualAdapterProcess adapter{ZV_VIRTUAL_ADAPTER_PROGRAM, (home.path() / "jc.sock").string(), "joycon"};

  std::map<std::string, std::string> env() const {
    return zv::testkit::program_env(home.path(), {{"ZENTRAVOKE_BLE_BACKEND", adapter.backend()}});
  }
  ProgramResult run(const std::vector<std::string>& args) const { return zv::testkit::run_program(exe, args, env()); }
};

// A run that streams until the test sees what it waits for, then is ended as by Ctrl+C. Its
// standard error goes nowhere.
zv::testkit::RunningProgram interruptible(const std::vector<std::string>& args,
                                          const std::map<std::string, std::string>& env) {
  return zv::testkit::RunningProgram({.program = exe, .args = args, .env = env, .err = zv::testkit::Stream::null()});
}
ProgramResult interrupt(zv::testkit::RunningProgram& run) {
  run.signal(SIGINT);
  return run.finish();
}

TEST_F(JoyconE2e, Gen2ListAsTableAndJson) {
  auto text = run({"joycon", "gen2", "list"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("| " + original + " | " + original +
                          " | Joy-Con (L)   | original_path | -     | left_joycon | -48"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Joy-Con 2 (R) | third_party   | right | unknown"), std::string::npos);

  auto js = run({"--json", "joycon", "gen2", "list"});
  ASSERT_EQ(js.status, 0) << js.err;
  auto list = json::parse(js.out);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(js.out.find("\"id\""), js.out.find('"')) << "candidates keep their declaration order: id first";
  EXPECT_LT(js.out.find("\"classification_source\""), js.out.find("\"manufacturer_id\""));
}

TEST_F(JoyconE2e, Gen2PairJsonAndDisconnect) {
  auto pair = run({"--json", "joycon", "gen2", "pair"});
  ASSERT_EQ(pair.status, 0) << pair.err;
  EXPECT_LT(pair.out.find("\"devices\""), pair.out.find("\"pairing\": \"best_effort\""));
  EXPECT_EQ(json::parse(pair.out)["devices"].size(), 2u);

  auto gone = run({"--json", "joycon", "gen2", "disconnect", original});
  ASSERT_EQ(gone.status, 0) << gone.err;
  EXPECT_EQ(json::parse(gone.out), (json{{"id", original}, {"result", "disconnected"}}));

  auto missing = run({"joycon", "gen2", "disconnect", "11:22:33:44:55:66"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("No matching active/discoverable Joy-Con found: device 11:22:33:44:55:66 not found"),
            std::string::npos);
}

TEST_F(JoyconE2e, Gen2ConnectOriginalAndClone) {
  auto o = run({"--json", "joycon", "gen2", "connect", "aabbcc000001"});
  ASSERT_EQ(o.status, 0) << o.err;
  auto obj = json::parse(o.out);
  EXPECT_EQ(obj["family"], "original_path");
  EXPECT_EQ(obj["resolved_id"], original);
  EXPECT_EQ(obj["id"], "aabbcc000001");
  EXPECT_EQ(obj["services"], 1);

  auto c = run({"joycon", "gen2", "connect", clone});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.out.find("Connected third-party Gen 2 (right, source=name); subscribed to 1 notify/indicate"),
            std::string::npos)
      << c.out;
}

TEST_F(JoyconE2e, Gen2ReadTextThenSelectorThatMatchesNothing) {
  auto r = run({"joycon", "gen2", "read", "joy con l", "--count", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(
      r.out.find("[#   1] buttons=0x000005 +0x000005 -0x000000 L=(2048,1024) R=(2048,2048)  accel=(100,-100,4096)"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[#   2] buttons=0x000006 +0x000002 -0x000001"), std::string::npos);
  EXPECT_EQ(r.out.find("[#   4]"), std::string::npos);
  EXPECT_NE(r.out.find("Total Gen 2 input frames received: 3"), std::string::npos);

  auto none = run({"joycon", "gen2", "read", "nobody", "-n", "1"});
  EXPECT_EQ(none.status, 4);
  EXPECT_EQ(none.err, "\x1b[31mJoy-Con Gen 2 not found: device nobody not found\x1b[39m\n");
}

TEST_F(JoyconE2e, Gen2ReadJsonOfACloneCarriesOnlyJson) {
  auto r = run({"joycon", "gen2", "read", "Joy-Con 2 (R)", "--format", "json", "-n", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = json_lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0]["event"], "init");
  EXPECT_EQ(lines[0]["steps"].size(), 6u);
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].size(), 18u);
    EXPECT_EQ(lines[i]["seq"], i) << "the flow numbers its frames itself";
    EXPECT_EQ(lines[i]["family"], "third_party");
    EXPECT_EQ(lines[i]["side_source"], "name");
  }
  EXPECT_EQ(lines[2]["buttons"], json::array({"A"}));
}

TEST_F(JoyconE2e, Gen2RecordWithCount) {
  const auto file = (home.path() / "rec" / "deep" / "a.ndjson").string();
  auto r = run({"--json", "joycon", "gen2", "record", original, "-o", file, "-n", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out),
            (json{{"decoded_frames", 4}, {"output", file}, {"raw_packets", 5}, {"result", "recorded"}}));
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  auto lines = json_lines(s.str());
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0]["event"], "start");
  EXPECT_EQ(lines[0]["notification_len"], 62);
  EXPECT_EQ(lines[0]["schema"], "zentravoke.joycon.gen2.record.v1");
  EXPECT_EQ(lines[4]["decoded_seq"], 4);
  EXPECT_EQ(lines[4]["decoded"]["button_mask"], 6);
  EXPECT_EQ(lines[5]["raw_len"], 61) << "the short notification after every fourth frame";
  EXPECT_TRUE(lines[5]["decoded"].is_null());
  EXPECT_TRUE(lines[5]["decoded_seq"].is_null());
  EXPECT_EQ(lines[5]["raw_seq"], 5);
  EXPECT_EQ(lines[6]["event"], "stop");
  EXPECT_EQ(lines_of(s.str())[1].rfind("{\"characteristic\":", 0), 0u) << "keys in byte order";

  auto again = run({"joycon", "gen2", "record", original, "-o", file, "-n", "1"});
  EXPECT_EQ(again.status, 3);
  EXPECT_NE(again.err.find("Failed to open record file '" + file + "': File exists"), std::string::npos) << again.err;
}

TEST_F(JoyconE2e, Gen2RecordOfAClone) {
  const auto file = (home.path() / "clone.ndjson").string();
  auto r = run({"joycon", "gen2", "record", "Joy-Con 2 (R)", "-o", file, "-n", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Recorded 3 raw notification(s), 3 decoded clone frame(s)."), std::string::npos) << r.out;
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  auto lines = json_lines(s.str());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0]["clone_side"], "right");
  EXPECT_EQ(lines[0]["clone_side_source"], "name");
  EXPECT_FALSE(lines[0].contains("notification_len"));
  EXPECT_EQ(lines[0]["gatt"].size(), 3u);
  EXPECT_EQ(lines[1]["event"], "clone_init");
  EXPECT_EQ(lines[1]["steps"].size(), 6u);
  EXPECT_EQ(lines[2]["decoded"]["side"], "right");
  EXPECT_EQ(lines[3]["decoded"]["buttons"], json::array({"A"}));
  EXPECT_EQ(lines[5]["event"], "stop");
}

TEST_F(JoyconE2e, Gen2RecordEndsCleanlyOnCtrlCDespiteADuration) {
  const auto file = (home.path() / "ctrlc.ndjson").string();
  auto rec = interruptible({"joycon", "gen2", "record", original, "-o", file, "-t", "120"}, env());
  ASSERT_TRUE(rec.started());
  // The file fills once the recording runs: its 8 KiB buffer goes out after a few
  // notifications. Standard output, a pipe here, shows nothing before the end.
  std::error_code ec;
  rec.wait_until([&] { return std::filesystem::exists(file, ec) && std::filesystem::file_size(file, ec) > 0; });
  ASSERT_GT(std::filesystem::file_size(file, ec), 0u) << "the recording never started";
  const auto r = interrupt(rec);
  ASSERT_LT(r.status, 128) << "ended by the signal instead of its own clean-up";
  EXPECT_EQ(r.status, 0);
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  auto lines = json_lines(s.str());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front()["event"], "start");
  EXPECT_EQ(lines.back()["event"], "stop");
  EXPECT_EQ(lines.back()["raw_packets"], lines.size() - 2) << "every buffered line reached the file";
  EXPECT_NE(r.out.find("Recorded "), std::string::npos);
}

TEST_F(JoyconE2e, ThirdPartyListAsTableAndJson) {
  auto text = run({"joycon", "gen2-3rd", "list", "--timeout", "1"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("| 0x004c:0215,0x0553:0100037e05662000... |"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("| 649d4ac98eb74e6caf441ea54fe5f001 |"), std::string::npos);
  auto js = run({"--json", "joycon", "gen2-3rd", "list", "-t", "1"});
  ASSERT_EQ(js.status, 0) << js.err;
  auto arr = json::parse(js.out);
  ASSERT_EQ(arr.size(), 2u);
  for (const auto& d : arr) {
    EXPECT_EQ(d["side_guess"], d["id"] == clone ? "right" : "left");
  }
}

TEST_F(JoyconE2e, ThirdPartyConnectJson) {
  auto r = run({"--json", "joycon", "gen2-3rd", "connect", clone});
  ASSERT_EQ(r.status, 0) << r.err;
  auto o = json::parse(r.out);
  EXPECT_EQ(o["result"], "connected");
  EXPECT_EQ(o["side"], "right");
  EXPECT_EQ(o["side_source"], "name");
  EXPECT_EQ(o["subscribed"], 1);
  EXPECT_EQ(o["write_characteristic"], "649d4ac9-8eb7-4e6c-af44-1ea54fe5f005");
  ASSERT_EQ(o["init"].size(), 6u);
  EXPECT_EQ(o["init"][4]["tx_hex"], "09910107000800000100000000000000");
  EXPECT_EQ(o["init"][4]["write_type"], "without_response");
  EXPECT_EQ(o["gatt"].size(), 3u);
}

TEST_F(JoyconE2e, ThirdPartyReadRawJsonAndText) {
  auto r = run({"joycon", "gen2-3rd", "read", clone, "-n", "5", "-f", "json", "--raw"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = json_lines(r.out);
  ASSERT_EQ(lines.size(), 8u) << r.out << "gatt, init, then one line per notification (5 frames and one short)";
  EXPECT_EQ(lines[0]["event"], "gatt");
  EXPECT_EQ(lines[0]["notify_count"], 1);
  EXPECT_EQ(lines[1]["event"], "init");
  EXPECT_EQ(lines[6]["raw_len"], 6);
  EXPECT_TRUE(lines[6]["frame_seq"].is_null());
  EXPECT_EQ(lines[7]["frame_seq"], 5);
  EXPECT_EQ(lines[7]["raw_seq"], 6);

  auto t = run({"joycon", "gen2-3rd", "read", clone, "--side", "right", "-n", "2"});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find("[#   1] side=right src=arg ctr=0x00 btn=0x000000 -"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("gyro=(warming)"), std::string::npos);
  EXPECT_NE(t.out.find("Total clone input frames received: 2; raw notifications: 2"), std::string::npos);
}

// The streaming starts only once the adapter has subscribed and written its init sequence,
// which a loaded machine may take longer for than any fixed run time: the run is ended once its
// first frame is out.
TEST_F(JoyconE2e, SimulatorStreamsAfterTheInitSequence) {
  auto sim = interruptible({"--json", "sim", "jc2", "--rate-hz", "20", "--scenario", "button-pulse"}, env());
  ASSERT_TRUE(sim.started());
  const bool framed = sim.wait_for(zv::testkit::Capture::out, "{\"event\":\"frame\"");
  const auto r = interrupt(sim);
  ASSERT_TRUE(framed) << r.out;
  ASSERT_EQ(r.status, 0) << r.out;
  auto lines = json_lines(r.out);
  ASSERT_GE(lines.size(), 10u) << r.out;
  EXPECT_EQ(lines[0]["event"], "advertising");
  EXPECT_EQ(lines[0]["manufacturer_id"], 1363);
  EXPECT_EQ(lines[0]["manufacturer_data_hex"].get<std::string>().rfind("0100037e", 0), 0u);
  EXPECT_EQ(lines[1], (json{{"event", "subscription"}, {"subscribed", true}}));
  for (int i = 2; i <= 6; ++i) EXPECT_EQ(lines[i]["accepted"], true);
  EXPECT_EQ(lines[6]["ready"], true);
  EXPECT_EQ(lines[7]["event"], "ready");
  EXPECT_EQ(lines[8]["event"], "frame");
  EXPECT_EQ(lines[8]["button_mask"], 8) << "the right side's A, pressed in the first half second";
  EXPECT_EQ(lines.back()["event"], "stopped");

  auto refused = run({"--json", "sim", "jc2", "--side", "left", "--button", "a"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(
      refused.out,
      "{\"event\":\"error\",\"kind\":\"input\",\"message\":\"button a is not available on the left Joy-Con 2\"}\n");
}

// The duration ends the run on its own, however far the adapter got in that time: the events
// keep their order and the last one is "stopped".
TEST_F(JoyconE2e, SimulatorStopsAfterItsDuration) {
  auto r = run({"--json", "sim", "jc2", "--duration", "1", "--rate-hz", "20", "--scenario", "button-pulse"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = json_lines(r.out);
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines.front()["event"], "advertising");
  EXPECT_EQ(lines.back(), (json{{"event", "stopped"}}));
  const std::vector<std::string> order{"advertising", "subscription", "init_command", "ready", "frame", "stopped"};
  std::size_t at = 0;
  for (const auto& line : lines) {
    SCOPED_TRACE(line.dump());
    if (line["event"] == "warning") continue;  // a reader that fell behind says so and goes on
    const auto found = std::find(order.begin() + static_cast<std::ptrdiff_t>(at), order.end(), line["event"]);
    ASSERT_NE(found, order.end()) << "an event out of order or unknown";
    at = static_cast<std::size_t>(found - order.begin());
  }
}

}  // namespace

}  // namespace joycon_e2e_test
