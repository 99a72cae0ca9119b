// End-to-end: `zentravoke ble jc2 …` run as whole processes with the `virtual` BLE backend, the
// virtual adapter in a process of its own. Every request is a run of the program's own
// peripheral, which the adapter joins as central; its Joy-Con 2 side keeps its state between
// runs, so a command sequence sees its earlier writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_process.hpp>

#include "../../jc2/tests/mapping_set_refusals.hpp"

namespace jc2_e2e_test {

namespace {

using nlohmann::json;
using zv::testkit::ProgramResult;
namespace fs = std::filesystem;

const auto& home = zv::testkit::test_home();
const std::string key = "0102030405060708";

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Adapter {
  explicit Adapter(std::vector<std::string> faults = {}) {
    // Chunks of 96 both ways: a table moves in few requests.
    faults.insert(faults.begin(), {"--announce", "--jc2-max-chunk", "96"});
    static int n = 0;
    process = std::make_unique<zv::testkit::VirtualAdapterProcess>(
        ZV_VIRTUAL_ADAPTER_PROGRAM, (home.path() / ("jc2-" + std::to_string(++n) + ".sock")).string(), "normal",
        std::move(faults));
  }
  // `ble jc2 <args> --session-key K --wait 5`, `--json` first when asked.
  ProgramResult jc2(std::vector<std::string> args, bool as_json = false) const {
    std::vector<std::string> line;
    if (as_json) line.push_back("--json");
    line.insert(line.end(), {"ble", "jc2"});
    line.insert(line.end(), args.begin(), args.end());
    // The file check is local: it has no adapter options.
    if (!(args.size() > 1 && args[1] == "validate")) line.insert(line.end(), {"--session-key", key, "--wait", "5"});
    return run(line);
  }
  ProgramResult run(const std::vector<std::string>& line) const {
    const std::map<std::string, std::string> extra{{"ZENTRAVOKE_BLE_BACKEND", process->backend()},
                                                   {"XDG_DATA_HOME", (home.path() / "xdg-data").string()},
                                                   {"NO_COLOR", "1"}};
    return zv::testkit::run_program(ZV_PROGRAM, line, zv::testkit::program_env(home.path(), extra));
  }
  std::unique_ptr<zv::testkit::VirtualAdapterProcess> process;
};

struct Case {
  std::vector<std::string> args;
  bool as_json = false;
  int status = 0;
  std::string out;  // a text the output holds
  std::string err;  // a text the error stream holds
};

void run_cases(const Adapter& adapter, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    auto r = adapter.jc2(c.args, c.as_json);
    EXPECT_EQ(r.status, c.status) << name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << name << "\nstdout: " << r.out << "\nstderr: " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << name << "\nstderr: " << r.err;
  }
}

TEST(BleJc2Program, LinkQueriesAndImuSettings) {
  Adapter adapter;
  run_cases(adapter, {
      {{"status"}, false, 0, "Sent 0x07 sub=0x03 [3 bytes], waiting 500ms for 0x87 ACK…"},
      {{"status"}, false, 0, "JC2 state: 4 (BOTH_CONNECTED) left=true right=true passthrough=false"},
      {{"detail"}, false, 0, "Left  RSSI : -60 dBm\nRight RSSI : -56 dBm\nLeft  RGB  : [10,20,30]"},
      {{"detail"}, true, 0, "\"left_rssi\": -60,"},
      {{"family"}, false, 0, "Left  family: original_path\nRight family: third_party"},
      {{"activate", "--side", "Left"}, false, 0, "JC2 activate LEFT OK — state: 2 (ONE_SCANNING)"},
      {{"stop-scan"}, true, 0, R"({"action":"stop-scan","label":"","ok":true,"state":2,"state_name":"ONE_SCANNING"})"},
      {{"resume-scan"}, false, 0, "JC2 resume-scan  OK"},
      {{"passthrough", "ON"}, false, 0, "JC2 passthrough on OK"},
      {{"detail"}, false, 0, "Passthrough: true"},
      {{"imu", "off", "--left"}, false, 0, "JC2 imu off left OK"},
      {{"rumble", "--effect", "SHORT", "--side", "right"}, false, 0, "JC2 rumble short right OK"},
      {{"disconnect", "--side", "Both"}, false, 0, "JC2 disconnect Both OK — state: 0 (OFF)"},
      {{"deactivate"}, false, 0, "JC2 deactivate  OK — state: 0 (OFF)"},
      // Words refused before anything is advertised.
      {{"activate", "--side", "up"}, false, 1, "", "unknown JC2 side: up (use left|right|both)"},
      {{"disconnect", "--side", "xyz"}, false, 2, "", "unknown JC2 side: xyz (use left|right|both)"},
      {{"passthrough", "maybe"}, false, 2, "", "unknown passthrough value 'maybe' (use on or off)"},
      {{"imu", "maybe"}, false, 1, "", "unknown JC2 IMU action: maybe (use on|off)"},
      {{"rumble", "--effect", "medium"}, false, 1, "", "unknown JC2 rumble effect: medium (use short|long|stop)"},
      // IMU settings: query, change, echo.
      {{"imu-channel", "get"}, false, 0, "Channel                 : 1 (legacy-punch)"},
      {{"imu-channel", "set", "Directional", "--stab-sensitivity", "7"}, false, 0,
       "JC2 IMU channel set to 2 (directional)"},
      {{"imu-channel", "set", "--legacy-punch-sensitivity", "11", "--stab-sensitivity", "20"}, false, 1, "",
       "legacy punch sensitivity must be in the range 0..10"},
      {{"imu-channel", "get"}, true, 0, "\"stab_sensitivity\": 7"},
      {{"imu-aim", "set", "--sensitivity", "2", "--scale-x", "2800", "--target", "nspro", "--invert-y", "on"}, false,
       0, "JC2 IMU aim enabled: target=nspro mode=hold imu=right"},
      {{"imu-aim", "get"}, false, 0, "Scale   : x=2800 y=2500 (sensitivity x=custom y=2)"},
      // An inversion whose option is not given is turned off.
      {{"imu-aim", "set", "--deadzone", "30"}, true, 0, "\"invert_y\": false"},
      {{"imu-aim", "set", "--sensitivity-y", "6"}, false, 1, "",
       "sensitivity must be in the range 1..5 (default level 3 maps to scale 3000)"},
      {{"imu-aim", "off"}, false, 0, "JC2 IMU aim disabled."},
      {{"imu-aim", "get"}, false, 0, "Enabled : false"},
      {{"imu-mouse", "set", "--sensitivity", "inherit", "--invert-x", "on", "--readback"}, false, 0,
       "Sensitivity: inherit\nInvert     : x=true y=false"},
      // Unlike imu-aim, imu-mouse keeps the inversions no option names.
      {{"imu-mouse", "set", "--readback"}, false, 0, "Invert     : x=true y=false"},
      {{"imu-mouse", "set", "--sensitivity", "11"}, false, 1, "",
       "IMU mouse sensitivity must be in the range 0..10 or inherit"},
      {{"imu-mouse", "off"}, false, 0, "JC2 IMU mouse disabled."},
      {{"imu-mouse", "off"}, true, 0, "\"enabled\": false"},
  });
  // JSON mode prints no progress lines.
  auto quiet = adapter.jc2({"status"}, true);
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(json::parse(quiet.out)["ok"]) << quiet.out;
}

TEST(BleJc2Program, LegacyMappingAndCache) {
  Adapter adapter;
  const auto cache = home.path() / "xdg-data" / "zentravoke" / "jc2-mapping-default.json";
  fs::remove(cache);
  auto read = adapter.jc2({"read-mapping"}, true);
  ASSERT_EQ(read.status, 0) << read.err;
  auto got = json::parse(read.out);
  EXPECT_EQ(got["action"], "read_mapping");
  ASSERT_TRUE(fs::exists(cache));
  EXPECT_EQ(json::parse(read_file(cache)), got["mapping"]);

  const auto patch = (home.path() / "patch.json").string();
  std::ofstream(patch) << R"({"km_b_keycode": 9})";
  run_cases(adapter, {
      {{"set-mapping", "--field", "km_a_keycode=8", "--file", patch}, false, 0, "JC2 mapping written via BLE (checksum=0x"},
      {{"set-mapping"}, false, 1, "", "No fields or file specified. Use --field name=value or --file mapping.json."},
      {{"set-mapping", "--field", "km_a_keycode=true"}, false, 1, "", "mapping patch produced invalid config: "},
      {{"set-mapping", "--field", "km_a_keycode"}, false, 1, "", "Invalid --field format: 'km_a_keycode'. Expected name=value."},
  });
  auto after = json::parse(adapter.jc2({"read-mapping"}, true).out)["mapping"];
  EXPECT_EQ(after["km_a_keycode"], 8);
  EXPECT_EQ(after["km_b_keycode"], 9);

  // A full record is written without reading first; a partial one is a patch.
  const auto full = (home.path() / "full.json").string();
  after["km_x_keycode"] = 42;
  std::ofstream(full) << after.dump();
  const auto arr = (home.path() / "array.json").string();
  std::ofstream(arr) << "[1, 2]";
  run_cases(adapter, {
      {{"write-mapping", "--file", full}, true, 0, R"("action":"write_mapping")"},
      {{"write-mapping", "--file", patch}, false, 0, "JC2 mapping written via BLE"},
      {{"write-mapping", "--file", arr}, false, 1, "", "mapping JSON is not a full config or valid patch: "},
  });
  EXPECT_EQ(json::parse(read_file(cache))["km_x_keycode"], 42);
}

TEST(BleJc2Program, MappingTableRoundTrip) {
  Adapter adapter;
  const auto file = (home.path() / "nested" / "deeper" / "map.json").string();
  fs::remove_all(home.path() / "nested");
  run_cases(adapter, {
      {{"mapping", "export", "--file", file}, false, 0, "JC2 v0.07 mapping exported to '" + file + "'."},
      {{"mapping", "diff", "--file", file}, false, 0, "Device mapping matches file over BLE."},
      {{"mapping", "validate", "--file", file}, true, 0, R"("action":"mapping_validate")"},
  });
  // Edit the exported file: one more binding, a changed switch; import restamps the header.
  auto table = json::parse(read_file(file));
  table["stick_deadzone_pct"] = 33;
  table["crc16"] = 1;  // wrong on purpose: import restamps, validate and diff refuse
  std::ofstream(file) << table.dump(2);
  run_cases(adapter, {
      {{"mapping", "validate", "--file", file}, false, 1, "", "invalid mapping v7: "},
      {{"mapping", "import", "--file", file, "--dry-run"}, true, 0, R"("action":"mapping_import_dry_run")"},
      {{"mapping", "import", "--file", file}, false, 0, "JC2 v0.07 mapping imported via BLE."},
  });
  auto device = json::parse(adapter.jc2({"mapping", "get"}, true).out)["mapping"];
  EXPECT_EQ(device["stick_deadzone_pct"], 33);
  table["crc16"] = device["crc16"];
  std::ofstream(file) << table.dump(2);
  run_cases(adapter, {
      {{"mapping", "diff", "--file", file}, true, 0, R"("result":"same")"},
      {{"mapping", "set", "--stick-deadzone", "0", "--imu-priority", "First_Active"}, false, 0,
       "JC2 v0.07 mapping switches updated via BLE."},
      {{"mapping", "diff", "--file", file}, false, 0, "", "Device mapping differs over BLE: device crc=0x"},
      {{"mapping", "set", "--left-stick", "Yes"}, false, 1, "", "invalid left-stick value 'yes'. Use on or off."},
      {{"mapping", "set", "--left-buttons", "0x"}, false, 1, "", "invalid mask '0x': cannot parse integer from empty string"},
      {{"mapping", "bind", "--target", "kbm", "--source", "right.a", "--to", "key:space", "--readback"}, false, 0,
       "JC2 Mapping v0.07:"},
      {{"mapping", "vector", "--source", "left.stick.up", "--up", "20", "--dry-run"}, true, 0,
       R"("action":"mapping_vector_dry_run")"},
      {{"mapping", "preset", "Default"}, false, 1, "", "unknown mapping preset 'Default'; valid preset: default"},
      {{"mapping", "preset", "default", "--dry-run"}, true, 0, R"("action":"mapping_preset_dry_run")"},
      {{"mapping", "preset", "default"}, true, 0, R"({"action":"mapping_preset","preset":"default"})"},
      {{"mapping", "reset"}, false, 0, "JC2 v0.07 mapping reset via BLE."},
  });
  auto set = json::parse(adapter.jc2({"mapping", "get"}, true).out)["mapping"];
  EXPECT_NE(set["stick_deadzone_pct"], 33) << "the reset restored the firmware's table";
}

// An adapter that takes table pieces no larger than the max_chunk it reports (the double's
// default, 48) gets pieces of that size from every write: an import and an edit.
TEST(BleJc2Program, TableWritesKeepToTheAdaptersMaxChunk) {
  Adapter adapter({"--jc2-max-chunk", "48"});
  const auto file = (home.path() / "chunk-48.json").string();
  run_cases(adapter, {
      {{"mapping", "export", "--file", file}, false, 0, "JC2 v0.07 mapping exported to '" + file + "'."},
      {{"mapping", "import", "--file", file}, false, 0, "JC2 v0.07 mapping imported via BLE."},
      {{"mapping", "set", "--stick-deadzone", "33"}, false, 0, "JC2 v0.07 mapping switches updated via BLE."},
  });
  EXPECT_EQ(json::parse(adapter.jc2({"mapping", "get"}, true).out)["mapping"]["stick_deadzone_pct"], 33);
}

// A value the table's setter refuses ends the command with the option's words and the codec's
// own text of the refusal, and nothing is written.
TEST(BleJc2Program, MappingSettingsTheTableRefusesKeepTheCodecsWords) {
  Adapter adapter;
  const auto before = json::parse(adapter.jc2({"mapping", "get"}, true).out)["mapping"];
  for (const auto& c : zv::cli::commands::jc2::testing::mapping_set_refusals()) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> args{"mapping", "set"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    auto r = adapter.jc2(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(r.err.ends_with("Error: " + c.wrapped() + "\n")) << r.err;
  }
  EXPECT_EQ(json::parse(adapter.jc2({"mapping", "get"}, true).out)["mapping"], before) << "nothing was written";
}

// A mapping file past the bound (here one byte past 4 MiB; /dev/zero has no end at all) is
// refused instead of being read until memory runs out.
TEST(BleJc2Program, MappingFilesAreReadWithABound) {
  Adapter adapter;
  const auto big = (home.path() / "big-mapping.json").string();
  std::ofstream(big).close();
  fs::resize_file(big, (4u << 20) + 1);
  const std::string refused = "Failed to read '" + big + "': the file is larger than 4 MiB";
  run_cases(adapter, {
                         {{"mapping", "validate", "--file", big}, false, 1, "", refused},
                         {{"mapping", "diff", "--file", big}, false, 1, "", refused},
                     });
  fs::remove(big);
}

TEST(BleJc2Program, RefusalTimeoutAndDifferingReadBack) {
  // WRITE_MAPPING_V7_BEGIN refused; stop-scan and the family query never answered; legacy writes
  // stored changed; the IMU aim and mouse records queried but not stored.
  Adapter adapter({"--jc2-refuse", "15", "--jc2-silent", "5", "--jc2-silent", "19", "--jc2-alter-writes",
                   "--jc2-refuse", "0", "--jc2-refuse", "23", "--jc2-refuse", "25"});
  run_cases(adapter, {
      {{"imu-aim", "set", "--deadzone", "30"}, false, 1, "", "JC2 SET_IMU_AIM_CONFIG failed (status=0x05)"},
      {{"imu-mouse", "off"}, false, 1, "", "JC2 SET_IMU_MOUSE_CONFIG failed (status=0x05)"},
      {{"imu-mouse", "off"}, true, 1, "", "JC2 SET_IMU_MOUSE_CONFIG failed (status=0x05)"},
      {{"mapping", "set"}, false, 1, "", "JC2 WRITE_MAPPING_V7_BEGIN failed (status=0x05)"},
      {{"stop-scan"}, false, 1, "", "Timeout waiting for JC2 ACK (sub=0x05) after 500ms"},
      {{"family"}, false, 1, "", "Timeout waiting for JC2 ACK (sub=0x13) after 500ms"},
      {{"deactivate"}, false, 1, "", "JC2 deactivate  FAILED — state: 255 (UNKNOWN)"},
      {{"set-mapping", "--field", "km_a_keycode=8"}, false, 1, "",
       "JC2 mapping readback did not match written config"},
  });
  Adapter shifted({"--jc2-shift-chunks"});
  run_cases(shifted, {{{"mapping", "get"}, false, 1, "", "bad JC2 mapping v7 chunk offset=96 len="}});
}

}  // namespace

}  // namespace jc2_e2e_test
