// End-to-end: the `ondrel jc2` mapping, passthrough and IMU commands as processes against the
// virtual USB adapter process.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../jc2/tests/mapping_set_refusals.hpp"
#include "usb_program.hpp"

namespace zv::cli::testing {
namespace jc2_commands_e2e_test {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

TEST(OndrelJc2Legacy, SetAndWriteMergeOntoTheAdaptersRecordAndKeepTheCache) {
  UsbProgram p;
  auto set = p.run({"ondrel", "jc2", "set-mapping", "--field", "km_lstick_up=26", "--field", "km_lstick_up=+27",
                    "--field", "foo=1"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, green("JC2 mapping updated: km_lstick_up=26, km_lstick_up=+27, foo=1"));
  auto read = p.run({"ondrel", "jc2", "read-mapping", "--json"});
  ASSERT_EQ(read.status, 0) << read.err;
  const auto record = json::parse(read.out);
  EXPECT_EQ(record["km_lstick_up"], 27) << "the last of a field given twice";
  const auto cache = p.home() / ".local/share/zentravoke/jc2-mapping-default.json";
  const auto cached = json::parse(read_file(cache));
  EXPECT_EQ(cached["km_lstick_up"], 27);
  EXPECT_EQ(cached["foo"], 1) << "a name the record lacks stays in the cache";

  const auto file = p.home() / "patch.json";
  write_file(file, R"({"km_lstick_down": 22})");
  auto write = p.run({"ondrel", "jc2", "write-mapping", "--file", file.string(), "--json"});
  ASSERT_EQ(write.status, 0) << write.err;
  EXPECT_EQ(json::parse(write.out), (json{{"action", "write_mapping"}, {"file", file.string()}, {"result", "ack"}}));
  auto after = json::parse(p.run({"ondrel", "jc2", "read-mapping", "--json"}).out);
  EXPECT_EQ(after["km_lstick_down"], 22);
  EXPECT_EQ(after["km_lstick_up"], 27) << "fields the file does not name come from the adapter";
  EXPECT_EQ(after["checksum"], json::parse(read_file(cache))["checksum"]);
}

TEST(OndrelJc2Legacy, BadInputStopsBeforeTheAdapterAndAFailedReadWritesNothing) {
  UsbProgram p({"--jc2-refuse", "7:1"});
  struct Case {
    const char* why;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const auto array_file = (p.home() / "array.json").string();
  write_file(array_file, "[1, 2, 3]");
  const Case cases[] = {
      {"a value that does not fit the field", {"set-mapping", "--field", "km_lstick_up=-1"}, 2, ""},
      {"an empty value", {"set-mapping", "--field", "km_lstick_up="}, 2, ""},
      {"no equals sign",
       {"set-mapping", "--field", "km_lstick_up"},
       2,
       red("Invalid --field format: 'km_lstick_up'. Expected name=value.")},
      {"a file that is not an object",
       {"write-mapping", "--file", array_file},
       3,
       red("Mapping file '" + array_file + "' must be a JSON object of mapping fields.")},
      {"a missing file", {"write-mapping", "--file", "/nonexistent/m.json"}, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> args{"ondrel", "jc2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = p.run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.out, "") << "nothing reached the adapter";
  }
  // The adapter refuses the next read: the write stops with that error and sends nothing.
  auto refused = p.run({"ondrel", "jc2", "set-mapping", "--field", "km_lstick_up=30"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, red("JC2 set-mapping failed: device rejected request: Busy - JC2 request refused"));
  auto read = p.run({"ondrel", "jc2", "read-mapping", "--json"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_NE(json::parse(read.out)["km_lstick_up"], 30) << "factory defaults were not written instead";
  EXPECT_FALSE(fs::exists(p.home() / ".local/share/zentravoke/jc2-mapping-default.json"));
}

TEST(OndrelJc2Mapping, ExportImportDiffRoundTrip) {
  UsbProgram p({"--jc2-max-chunk", "40"});
  auto bind =
      p.run({"ondrel", "jc2", "mapping", "bind", "--target", "kbm", "--source", "right.a", "--to", "key:space"});
  ASSERT_EQ(bind.status, 0) << bind.err;
  EXPECT_EQ(bind.out, green("JC2 v0.07 mapping bind updated."));
  const auto file = p.home() / "maps" / "nested" / "table.json";
  auto exported = p.run({"ondrel", "jc2", "mapping", "export", "--file", file.string(), "--json"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(json::parse(exported.out), (json{{"file", file.string()}, {"result", "ok"}}));
  const auto table = json::parse(read_file(file));
  auto valid = p.run({"ondrel", "jc2", "mapping", "validate", "--file", file.string()});
  EXPECT_EQ(valid.status, 0) << valid.err;

  ASSERT_EQ(p.run({"ondrel", "jc2", "mapping", "reset"}).status, 0);
  auto differs = p.run({"ondrel", "jc2", "mapping", "diff", "--file", file.string()});
  EXPECT_EQ(differs.status, 2) << differs.err;
  EXPECT_TRUE(differs.out.starts_with("\x1b[33mDevice mapping differs: device crc=0x")) << differs.out;

  auto imported = p.run({"ondrel", "jc2", "mapping", "import", "--file", file.string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, green("JC2 v0.07 mapping imported."));
  auto same = p.run({"ondrel", "jc2", "mapping", "diff", "--file", file.string(), "--json"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(json::parse(same.out)["result"], "same");
  EXPECT_EQ(json::parse(same.out)["device_entries"], table["entry_count"]);

  // A stale CRC: refused where the file is compared, accepted where it is written.
  auto stale = table;
  stale["crc16"] = (table["crc16"].get<int>() + 1) & 0xFFFF;
  const auto stale_file = p.home() / "stale.json";
  write_file(stale_file, stale.dump());
  EXPECT_EQ(p.run({"ondrel", "jc2", "mapping", "diff", "--file", stale_file.string()}).status, 3);
  auto bad = p.run({"ondrel", "jc2", "mapping", "validate", "--file", stale_file.string(), "--json"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(json::parse(bad.out)["result"], "error");
  EXPECT_EQ(p.run({"ondrel", "jc2", "mapping", "import", "--file", stale_file.string(), "--readback", "--json"}).status,
            0);
}

TEST(OndrelJc2Mapping, EditsReadFirstAndAFailedReadWritesNothing) {
  UsbProgram p({"--jc2-refuse", "13:1"});
  auto refused = p.run(
      {"ondrel", "jc2", "mapping", "bind", "--target", "kbm", "--source", "right.a", "--to", "key:space", "--json"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(json::parse(refused.out), (json{{"action", "mapping bind read"},
                                            {"message", "device rejected request: Busy - JC2 request refused"},
                                            {"result", "error"}}));
  auto before = json::parse(p.run({"ondrel", "jc2", "mapping", "get", "--json"}).out);

  auto set = p.run({"ondrel", "jc2", "mapping", "set", "--left-buttons", "0x1F", "--stick-deadzone", "200",
                    "--imu-priority", "first_active", "--readback", "--json"});
  ASSERT_EQ(set.status, 0) << set.err;
  auto after = json::parse(set.out);
  EXPECT_EQ(after["left_button_enable_mask"], 31);
  EXPECT_EQ(after["stick_deadzone_pct"], 90);
  EXPECT_EQ(after["imu_priority"], 2);
  EXPECT_EQ(after["entries"], before["entries"]);

  auto bad = p.run({"ondrel", "jc2", "mapping", "set", "--right-buttons", "7", "--left-stick", "YES"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, red("Invalid left-stick action 'yes'. Use one of: on, off."));
  auto unchanged = json::parse(p.run({"ondrel", "jc2", "mapping", "get", "--json"}).out);
  EXPECT_EQ(unchanged["right_button_enable_mask"], after["right_button_enable_mask"]) << "nothing was written";

  auto text = p.run({"ondrel", "jc2", "mapping", "preset", "default", "--dry-run"});
  EXPECT_EQ(text.status, 0);
  EXPECT_TRUE(text.out.starts_with("\x1b[36mJC2 Mapping v0.07: ")) << text.out;
  EXPECT_EQ(p.run({"ondrel", "jc2", "mapping", "preset", "Default"}).status, 1);
}

// A value the table's setter refuses ends the command with the codec's own text of the refusal
// (no words of the option before it), and nothing is written.
TEST(OndrelJc2Mapping, SettingsTheTableRefusesKeepTheCodecsWords) {
  UsbProgram p;
  const auto before = json::parse(p.run({"ondrel", "jc2", "mapping", "get", "--json"}).out);
  for (const auto& c : zv::cli::commands::jc2::testing::mapping_set_refusals()) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> args{"ondrel", "jc2", "mapping", "set"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    auto r = p.run(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, red(c.refusal));
  }
  EXPECT_EQ(json::parse(p.run({"ondrel", "jc2", "mapping", "get", "--json"}).out), before) << "nothing was written";
}

TEST(OndrelJc2Passthrough, EndsByDurationCountAndCtrlCAndSwitchesOff) {
  UsbProgram p({"--jc2-stream-ms", "10"});
  auto off = p.run({"ondrel", "jc2", "passthrough", "Disable"});
  ASSERT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(off.out, green("JC2 passthrough disabled."));
  EXPECT_EQ(p.run({"ondrel", "jc2", "passthrough", "yes"}).status, 1);

  auto timed = p.run({"ondrel", "jc2", "passthrough", "ON", "--duration", "1", "--format", "json", "--json"});
  ASSERT_EQ(timed.status, 0) << timed.err;
  const auto first_line_end = timed.out.find("}\n") + 2;
  EXPECT_EQ(json::parse(timed.out.substr(0, first_line_end)),
            (json{{"duration", 1}, {"format", "json"}, {"passthrough", true}, {"result", "ack"}}));
  const auto line = timed.out.substr(first_line_end, timed.out.find('\n', first_line_end) - first_line_end);
  const auto frame = json::parse(line);
  EXPECT_EQ(frame["seq"], 1);
  EXPECT_EQ(frame["raw_hex"].get<std::string>().size(), 2 * frame["len"].get<std::size_t>());
  auto status = json::parse(p.run({"ondrel", "jc2", "status", "--json"}).out);
  EXPECT_FALSE(status["passthrough_enabled"]) << "switched off after the time limit";

  auto streaming = p.start({"ondrel", "jc2", "passthrough", "on"});
  ASSERT_TRUE(streaming.wait_for(Capture::out, "[     1]")) << streaming.out() << streaming.err();
  streaming.signal(SIGINT);
  auto interrupted = streaming.finish();
  EXPECT_EQ(interrupted.status, 0) << interrupted.err;
  EXPECT_NE(interrupted.out.find("Streaming raw JC2 data (format: hex). Press Ctrl+C to stop."), std::string::npos);
  EXPECT_FALSE(json::parse(p.run({"ondrel", "jc2", "status", "--json"}).out)["passthrough_enabled"]);

  // Ctrl+C also ends a stream that has a time limit.
  auto limited = p.start({"ondrel", "jc2", "passthrough", "on", "--duration", "30"});
  ASSERT_TRUE(limited.wait_for(Capture::out, "[     1]")) << limited.out() << limited.err();
  limited.signal(SIGINT);
  auto early = limited.finish();
  EXPECT_EQ(early.status, 0) << early.err;
}

TEST(OndrelJc2Passthrough, AStreamOfThreeFramesPrintsThreeLines) {
  UsbProgram p({"--jc2-stream-frames", "3", "--jc2-stream-ms", "5"});
  auto r = p.run({"ondrel", "jc2", "passthrough", "on", "--duration", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[     3] ("), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[     4]"), std::string::npos) << r.out;
}

TEST(OndrelJc2Imu, OutputRumbleAndSettingsGroups) {
  UsbProgram p;
  auto imu = p.run({"ondrel", "jc2", "imu", "off", "--both"});
  ASSERT_EQ(imu.status, 0) << imu.err;
  EXPECT_EQ(imu.out,
            green("JC2 IMU disabled for both.") +
                dim("If the JoyCon2 keeps sending non-zero IMU values, this firmware will still mark the request "
                    "as sent; some devices may ignore IMU-off."));
  auto imu_json = p.run({"ondrel", "jc2", "imu", "ON", "--right", "--json"});
  EXPECT_EQ(imu_json.out, "{\n  \"imu\": true,\n  \"result\": \"ack\",\n  \"side\": \"right\"\n}\n");
  auto rumble = p.run({"ondrel", "jc2", "rumble", "--effect", "LONG", "--side", "Right"});
  EXPECT_EQ(rumble.out, green("JC2 rumble long sent to right."));
  auto both_bad = p.run({"ondrel", "jc2", "rumble", "--effect", "buzz", "--side", "up"});
  EXPECT_EQ(both_bad.status, 1);
  EXPECT_EQ(both_bad.err, red("Invalid JC2 rumble effect 'buzz'. Use one of: short, long, stop."));

  auto channel = p.run({"ondrel", "jc2", "imu-channel", "set", "directional", "--stab-sensitivity", "10"});
  ASSERT_EQ(channel.status, 0) << channel.err;
  EXPECT_EQ(channel.out, cyan("JC2 IMU channel set to 2 (directional)"));
  auto too_high = p.run({"ondrel", "jc2", "imu-channel", "set", "--stab-sensitivity", "11", "--json"});
  EXPECT_EQ(too_high.status, 1);
  EXPECT_EQ(too_high.out, "");
  EXPECT_EQ(too_high.err, red("stab sensitivity must be in the range 0..10"));
  auto got = json::parse(p.run({"ondrel", "jc2", "imu-channel", "get", "--json"}).out);
  EXPECT_EQ(
      got,
      (json{
          {"channel", 2}, {"channel_name", "directional"}, {"legacy_punch_sensitivity", 5}, {"stab_sensitivity", 10}}));

  auto aim = p.run({"ondrel", "jc2", "imu-aim", "set", "--invert-x", "on", "--json"});
  ASSERT_EQ(aim.status, 0) << aim.err;
  auto aim2 = p.run({"ondrel", "jc2", "imu-aim", "set", "--invert-y", "YES", "--sensitivity", "4", "--json"});
  const auto a2 = json::parse(aim2.out);
  EXPECT_FALSE(a2["invert_x"]) << "an inversion not named is turned off";
  EXPECT_TRUE(a2["invert_y"]);
  EXPECT_EQ(a2["sensitivity_x"], 4);
  EXPECT_EQ(a2.size(), 18u);
  auto aim_off = p.run({"ondrel", "jc2", "imu-aim", "off"});
  EXPECT_EQ(aim_off.out, green("JC2 IMU aim disabled."));
  auto aim_text = p.run({"ondrel", "jc2", "imu-aim", "get"});
  EXPECT_TRUE(aim_text.out.starts_with(cyan("JC2 IMU Aim:") + dim("  Enabled      : false"))) << aim_text.out;
  auto dz = p.run({"ondrel", "jc2", "imu-aim", "set", "--deadzone", "91"});
  EXPECT_EQ(dz.status, 1);
  EXPECT_EQ(dz.err, red("deadzone must be in the range 0..90"));

  auto mouse = p.run({"ondrel", "jc2", "imu-mouse", "set", "--sensitivity", "INHERIT", "--mode", "toggle"});
  ASSERT_EQ(mouse.status, 0) << mouse.err;
  EXPECT_EQ(mouse.out, green("JC2 IMU mouse enabled: mode=toggle imu=right sensitivity=inherit"));
  auto mouse_json = json::parse(p.run({"ondrel", "jc2", "imu-mouse", "get", "--json"}).out);
  EXPECT_EQ(mouse_json["sensitivity"], "inherit");
  EXPECT_EQ(mouse_json.size(), 12u);
  auto bad_mouse = p.run({"ondrel", "jc2", "imu-mouse", "set", "--sensitivity", "1.5"});
  EXPECT_EQ(bad_mouse.err, red("invalid IMU mouse sensitivity '1.5'"));
}

TEST(OndrelJc2Imu, RefusalsAndSilenceGiveTheirStatuses) {
  UsbProgram p({"--jc2-refuse", "10", "--jc2-silent", "22", "--jc2-silent", "19"});
  auto refused = p.run({"ondrel", "jc2", "rumble", "--json"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(json::parse(refused.out), (json{{"effect", "short"},
                                            {"message", "device rejected request: Busy - JC2 request refused"},
                                            {"result", "error"},
                                            {"side", "both"}}));
  auto silent = p.run({"ondrel", "jc2", "imu-aim", "set", "--json"});
  EXPECT_EQ(silent.status, 4);
  EXPECT_EQ(silent.out, "") << "a failed read before an edit prints no JSON";
  EXPECT_EQ(silent.err, red("JC2 IMU aim query failed: response timeout after 5s"));
  // Over USB the family query is one of the commands' single sub-commands, with their limit.
  auto family = p.run({"ondrel", "jc2", "family"});
  EXPECT_EQ(family.status, 4);
  EXPECT_EQ(family.err, red("JC2 family query failed: response timeout after 5s"));
}

}  // namespace jc2_commands_e2e_test
}  // namespace zv::cli::testing
