// End-to-end: the `ble` commands run as whole processes with the `virtual` BLE backend against
// the virtual adapter in a process of its own: as central (scan, GATT access, handshake, device
// information, firmware update), as the host peripheral the adapter joins (control queries, mode
// switch, HID reports, advertising), through a BLE daemon (mode, HID, peripheral refusal, event
// stream), and the files they keep (bonds.json, ble.log).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <regex>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/ble_daemon/client.hpp>
#include <zv/ble_daemon/files.hpp>
#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/sha256.hpp>
#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/update_stop.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>
#include <zv/testkit/virtual_adapter_process.hpp>
#include <zv/testkit/virtual_gatt_device.hpp>

#include "../../tests/spine/temp_dir.hpp"

namespace ble_commands_e2e_test {

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using zv::cli::testing::read_file;
using zv::testkit::Capture;
using zv::testkit::eventually;
using zv::testkit::ProgramResult;
using zv::testkit::RunningProgram;
namespace fs = std::filesystem;
namespace bd = zv::ble_daemon;
namespace k = zv::ble::constants;

const auto& home = zv::testkit::test_home();
const std::string key = "0102030405060708";
const std::string adapter_id = "0a00ff0102030405";  // the virtual adapter's device id
const std::string adapter_address = "C0:FF:EE:00:00:01";

fs::path state_dir() { return home.path() / ".zentravoke"; }
fs::path bonds_path() { return state_dir() / "bonds.json"; }
fs::path log_path() { return state_dir() / "ble.log"; }

json parse(const std::string& text) { return json::parse(text, nullptr, false); }

// The markers' colours are the program's own; the tests read the text.
std::string plain_text(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      i += 2;
      while (i < s.size() && !(s[i] >= '@' && s[i] <= '~')) ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// One run of the program and what it should show.
struct Case {
  std::string why;
  std::vector<std::string> args;
  int status = 0;
  std::vector<std::string> out;  // texts stdout holds
  std::vector<std::string> err;  // texts stderr holds
};

class BleCommandsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove(bonds_path());
    fs::remove_all(log_path());
    fs::remove(home.path() / "xdg-config" / "zentravoke" / "config.json");
    fs::remove(state_dir() / "config.json");
    bd::pidfile::remove(*bd::paths::pid_path());
  }
  void TearDown() override {
    // Never leaves a daemon behind.
    if (auto pid = bd::pidfile::read_pid(*bd::paths::pid_path()); pid && bd::pidfile::daemon_alive(*pid)) {
      run({"ble", "daemon", "stop"});
      if (bd::pidfile::process_alive(*pid)) ::kill(static_cast<pid_t>(*pid), SIGKILL);
    }
    bd::pidfile::remove(*bd::paths::pid_path());
  }

  // Starts the virtual adapter in `mode` with `args` (the adapter program another build's, say);
  // the program's runs reach it from then on.
  zv::testkit::VirtualAdapterProcess& start_adapter(std::vector<std::string> args = {}, std::string mode = "normal",
                                                    std::string program = ZV_VIRTUAL_ADAPTER_PROGRAM) {
    static int n = 0;
    adapter_ = std::make_unique<zv::testkit::VirtualAdapterProcess>(
        std::move(program), (home.path() / ("cmds-" + std::to_string(++n) + ".sock")).string(), std::move(mode),
        std::move(args));
    return *adapter_;
  }

  std::map<std::string, std::string> env(const std::map<std::string, std::string>& more = {}) const {
    std::map<std::string, std::string> extra{{"NO_COLOR", "1"}};
    if (adapter_) extra["ZENTRAVOKE_BLE_BACKEND"] = adapter_->backend();
    if (const char* x = std::getenv("XDG_RUNTIME_DIR")) extra["XDG_RUNTIME_DIR"] = x;
    for (const auto& [k, v] : more) extra[k] = v;
    return zv::testkit::program_env(home.path(), extra);
  }
  ProgramResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& more = {}) {
    auto r = zv::testkit::run_program(ZV_PROGRAM, args, env(more));
    r.out = plain_text(r.out);
    r.err = plain_text(r.err);
    return r;
  }
  // A bond for the virtual adapter under `key`, for the commands that take only a device id.
  void bond_adapter() {
    fs::create_directories(state_dir());
    std::ofstream(bonds_path())
        << R"({"version": 1, "bonds": [{"deviceId": ")" << adapter_id << R"(", "sessionKey": ")" << key
        << R"(", "deviceType": 1, "imageVersion": "0.7.2", "keySource": "raw-hex", "keySeed": ")" << key
        << R"(", "bondedAt": "2025-01-02T03:04:05Z"}]})";
  }
  void run_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.why);
      auto r = run(c.args);
      EXPECT_EQ(r.status, c.status) << r.out << r.err;
      for (const auto& t : c.out) EXPECT_NE(r.out.find(t), std::string::npos) << "stdout lacks " << t << ":\n" << r.out;
      for (const auto& t : c.err) EXPECT_NE(r.err.find(t), std::string::npos) << "stderr lacks " << t << ":\n" << r.err;
      if (c.status != 0) {
        EXPECT_NE(r.err.find("Error: "), std::string::npos) << r.err;
      }
    }
  }
  // `hid raw` sending `hex` fifty times `interval_ms` apart, stopped by Ctrl+C once the adapter
  // has received one: the reports that went out are reported, and a zero report releases what
  // they pressed. Its --json answer, or nothing after a failure.
  std::optional<json> interrupt_hid_raw(const std::string& hex, const std::string& interval_ms) {
    RunningProgram slow({.program = ZV_PROGRAM,
                         .args = {"--json", "ble", "hid", "raw", "--mode", "kbm", "--hex", hex, "--repeat", "50",
                                  "--interval", interval_ms, "--device-id", adapter_id},
                         .env = env()});
    const auto shown = "hid " + hex.substr(0, 6);
    if (!adapter_->wait_for(Capture::out, shown)) {
      ADD_FAILURE() << slow.err() << adapter_->output();
      return std::nullopt;
    }
    slow.signal(SIGINT);
    EXPECT_EQ(slow.wait_exit(), 0) << slow.err();
    auto stopped = parse(slow.out());
    if (!stopped.is_object()) {
      ADD_FAILURE() << slow.out();
      return std::nullopt;
    }
    EXPECT_EQ(stopped["interrupted"], true);
    EXPECT_EQ(stopped["ok"], false);
    const auto sent = stopped["sent"].get<int>();
    EXPECT_GE(sent, 1);
    EXPECT_LT(sent, 50);
    EXPECT_TRUE(adapter_->wait_until([&] {
      const auto o = adapter_->output();
      const auto last = o.rfind(shown);
      return last != std::string::npos && o.find("hid 000000000000000000000000", last) != std::string::npos;
    })) << "no release after the interruption";
    return stopped;
  }

  std::expected<json, std::string> call(std::string method, json params) {
    asio::io_context io;
    return zv::core::run_to_end(io, bd::client::call(std::move(method), std::move(params), 5s));
  }

  std::unique_ptr<zv::testkit::VirtualAdapterProcess> adapter_;
};

TEST_F(BleCommandsProgram, CentralCommandsFindAndReadTheAdapter) {
  start_adapter({"--legacy"});
  const auto hs = k::handshake_service_uuid().to_string();
  const auto id_char = k::device_id_char_uuid().to_string();
  const auto fw_char = k::firmware_version_char_uuid().to_string();
  run_cases({
      {"scan table lists adapters only",
       {"ble", "scan", "--timeout", "1"},
       0,
       {"Scanning for 1s...", adapter_id, "kbm", "0.7.2", "no", "-50"},
       {}},
      {"info lists the handshake service's characteristics",
       {"ble", "info", adapter_id, "--timeout", "3"},
       0,
       {k::handshake_service_uuid().to_simple_string(), k::device_id_char_uuid().to_simple_string(), "READ"},
       {}},
      {"device-info reads id and version",
       {"ble", "device-info", adapter_address},
       0,
       {"Device ID:     " + adapter_id, "Firmware ver:  0.7.2"},
       {}},
      {"read prints hex and ascii",
       {"ble", "read", adapter_address, "-s", hs, "-c", fw_char},
       0,
       {"hex:   302e372e32", "ascii: 0.7.2"},
       {}},
      {"connect and leave", {"ble", "connect", adapter_address}, 0, {"Connected to " + adapter_address}, {}},
      {"disconnect succeeds also when not connected",
       {"ble", "disconnect", adapter_address},
       0,
       {"disconnected " + adapter_address},
       {}},
      {"write to a read-only characteristic is the link's error",
       {"ble", "write", adapter_address, "-s", hs, "-c", id_char, "--hex", "0x01 02"},
       1,
       {},
       {"write not permitted"}},
      {"odd hex fails before any scan",
       {"ble", "write", adapter_address, "-s", hs, "-c", id_char, "--hex", "123"},
       1,
       {},
       {"Error: invalid hex string (odd length): 123"}},
      {"a malformed UUID", {"ble", "read", adapter_address, "-s", "nope", "-c", id_char}, 1, {}, {"invalid UUID"}},
      {"no target and nobody logged in", {"ble", "info"}, 1, {}, {"Error: Not logged in. Run: zentravoke login"}},
      {"legacy scan finds only the old firmware's name",
       {"ble", "legacy", "scan", "--timeout", "1"},
       0,
       {"Tarnwise Link", "C0:FF:EE:00:00:02"},
       {}},
      {"legacy read",
       {"ble", "legacy", "read", "C0:FF:EE:00:00:02"},
       0,
       {"Device ID:     0b00ff0102030406", "Firmware ver:  0.6.1"},
       {}},
  });

  auto scan = run({"--json", "ble", "scan", "--timeout", "1"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(scan.out.find("Scanning"), std::string::npos);
  auto devices = parse(scan.out);
  ASSERT_TRUE(devices.is_array()) << scan.out;
  ASSERT_EQ(devices.size(), 2u) << scan.out;
  EXPECT_EQ(devices[0]["ondrel"]["deviceId"], adapter_id);
  EXPECT_EQ(devices[0]["ondrel"]["deviceType"], 1);
  EXPECT_EQ(devices[0]["id"], adapter_address);
  // Keys in the listed order, "deviceId" before "deviceType".
  EXPECT_LT(scan.out.find("\"address\""), scan.out.find("\"connectable\""));
  EXPECT_LT(scan.out.find("\"deviceId\""), scan.out.find("\"deviceType\""));

  for (const auto& line : {std::vector<std::string>{"--json", "ble", "device-info", adapter_address},
                           std::vector<std::string>{"--json", "ble", "legacy", "read", adapter_address}}) {
    auto r = run(line);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\n  \"deviceId\": \"" + adapter_id + "\",\n  \"imageVersion\": \"0.7.2\"\n}\n");
  }
  auto read = run({"--json", "ble", "read", adapter_address, "-s", hs, "-c", id_char});
  // The id bytes 0a 00 ff 01 02 03 04 05 are all outside the printable range.
  EXPECT_EQ(read.out, "{\n  \"ascii\": \"........\",\n  \"hex\": \"" + adapter_id + "\"\n}\n");
  auto legacy = parse(run({"--json", "ble", "legacy", "scan", "--timeout", "1"}).out);
  ASSERT_TRUE(legacy.is_array());
  ASSERT_EQ(legacy.size(), 1u);
  EXPECT_EQ(legacy[0]["name"], "Tarnwise Link");
}

TEST_F(BleCommandsProgram, HandshakeWritesTheOneBondThatBindManages) {
  start_adapter();
  // A store that cannot be read stops the handshake before the adapter is reached.
  fs::create_directories(state_dir());
  std::ofstream(bonds_path()) << "{not json";
  auto refused = run({"ble", "handshake", adapter_id, "--zero-key"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Error: "), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out.find("[1/4]"), std::string::npos) << "the adapter was looked for: " << refused.out;
  EXPECT_EQ(read_file(bonds_path()), "{not json");
  auto list = run({"ble", "bind", "list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.err.find("bonds.json present but could not be parsed"), std::string::npos) << list.err;
  EXPECT_NE(list.out.find("(no bonded Ondrels)"), std::string::npos);

  fs::remove(bonds_path());
  auto done = run({"ble", "handshake", adapter_id, "--zero-key", "--device-type", "NSPro"});
  ASSERT_EQ(done.status, 0) << done.out << done.err;
  EXPECT_NE(done.out.find("Handshake complete"), std::string::npos) << done.out;
  EXPECT_NE(done.out.find("Session key (sent):  ****************"), std::string::npos) << done.out;
  EXPECT_NE(done.out.find("Device type:         nspro (applies after reboot)"), std::string::npos) << done.out;
  EXPECT_NE(done.out.find("Not logged in — skipping account default BLE device update."), std::string::npos);
  auto store = parse(read_file(bonds_path()));
  ASSERT_TRUE(store.is_object()) << read_file(bonds_path());
  ASSERT_EQ(store["bonds"].size(), 1u);
  EXPECT_EQ(store["bonds"][0]["deviceId"], adapter_id);
  EXPECT_EQ(store["bonds"][0]["sessionKey"], "0000000000000000");
  EXPECT_EQ(store["bonds"][0]["deviceType"], 2);
  EXPECT_EQ(store["bonds"][0]["keySource"], "zero");
  struct stat st {};
  ASSERT_EQ(::stat(bonds_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the store holds session keys";

  // A second handshake replaces the bond instead of adding one.
  auto again = run({"--json", "ble", "handshake", adapter_id, "--raw-hex", key});
  ASSERT_EQ(again.status, 0) << again.err;
  store = parse(read_file(bonds_path()));
  ASSERT_EQ(store["bonds"].size(), 1u);
  EXPECT_EQ(store["bonds"][0]["sessionKey"], key);
  EXPECT_EQ(store["bonds"][0]["keySource"], "raw-hex");
  EXPECT_EQ(store["bonds"][0]["deviceType"], 1);
  EXPECT_EQ(again.out.find(key), std::string::npos) << "no key digits in the handshake's lines";

  run_cases({
      {"list shows the bond", {"ble", "bind", "list"}, 0, {adapter_id, "kbm", "0.7.2", "rawhex"}, {}},
      {"show prints the whole record", {"ble", "bind", "show", adapter_id}, 0, {"\"sessionKey\": \"" + key + "\""}, {}},
      {"show of an unknown id",
       {"ble", "bind", "show", "ffffffffffffffff"},
       1,
       {},
       {"Error: no bond found for device ffffffffffffffff"}},
      {"path", {"ble", "bind", "path"}, 0, {bonds_path().string()}, {}},
  });
  auto listed = run({"--json", "ble", "bind", "list"});
  auto bonds = parse(listed.out);
  ASSERT_TRUE(bonds.is_array()) << listed.out;
  EXPECT_EQ(bonds[0]["sessionKey"], "****************");

  auto removed = run({"ble", "bind", "remove", adapter_id});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_NE(removed.out.find("✔ removed bond for " + adapter_id), std::string::npos) << removed.out;
  EXPECT_TRUE(parse(read_file(bonds_path()))["bonds"].empty());
  auto empty = run({"--json", "ble", "bind", "list"});
  EXPECT_NE(empty.out.find("(no bonded Ondrels)"), std::string::npos) << empty.out;
}

// The adapter's faults during the handshake: each ends the command with the link layer's text
// and leaves no bond behind, except a reboot request that comes before the acknowledgement,
// which completes the handshake without an echoed key.
TEST_F(BleCommandsProgram, HandshakeFaultsEndTheCommandWithTheirText) {
  struct Fault {
    std::string why, fault;
    std::vector<std::string> options;  // the command's, beside the target and the key source
    std::string error;                 // empty: the handshake completes
  };
  const std::vector<Fault> faults{
      {"the key echoed is another one",
       "key-echo",
       {},
       "handshake rejected: Session key mismatch — sent ****************, got ****************"},
      {"an acknowledgement cut short", "short-ack", {}, "invalid frame: SESSION_KEY_WRITE_ACK too short: 8"},
      {"the device-type write refused",
       "type-write-refused",
       {"--device-type", "nspro"},
       "handshake rejected: Device-type write rejected (status=1)"},
      {"the device-type read refused",
       "type-read-refused",
       {"--device-type", "nspro"},
       "handshake rejected: Device-type read rejected (status=1)"},
      {"neither handshake protocol",
       "unknown-protocol",
       {},
       "protocol error: Unknown handshake protocol: neither v0.7+ nor legacy characteristics present"},
      {"no answer at all", "no-reply", {}, "operation timed out after 15000ms"},
      {"the reboot asked for before the acknowledgement", "reboot-first", {}, ""},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.why);
    fs::remove(bonds_path());
    start_adapter({"--handshake-fault", f.fault});
    std::vector<std::string> line{"ble", "handshake", adapter_id, "--zero-key"};
    line.insert(line.end(), f.options.begin(), f.options.end());
    auto r = run(line);
    EXPECT_NE(r.out.find("[3/4] Running handshake..."), std::string::npos) << r.out << r.err;
    if (!f.error.empty()) {
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_EQ(r.err, "Error: " + f.error + "\n");
      EXPECT_EQ(r.out.find("Handshake complete"), std::string::npos) << r.out;
      EXPECT_FALSE(fs::exists(bonds_path())) << read_file(bonds_path());
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Handshake complete (V07)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Session key (recv):  \n"), std::string::npos) << "no key was echoed: " << r.out;
    EXPECT_NE(r.out.find("Ondrel ACKed REBOOT_REQ — device will reboot to apply binding."), std::string::npos) << r.out;
    EXPECT_EQ(parse(read_file(bonds_path()))["bonds"][0]["deviceId"], adapter_id) << read_file(bonds_path());
  }
}

// A key echoed wrong is told without either key: with --phone the key sent is the one the bond
// store would hold, and the echo differs from it in one byte only.
TEST_F(BleCommandsProgram, AKeyMismatchShowsNeitherKey) {
  const zv::ble::ondrel::HandshakeKeySource phone{zv::ble::ondrel::HandshakeKeySource::Kind::Phone, "15800000000"};
  const auto derived = zv::ble::ondrel::session_key_from_source(phone, adapter_id);
  ASSERT_TRUE(derived);
  const std::string sent = zv::ble::ondrel::session_key_text(*derived);
  start_adapter({"--handshake-fault", "key-echo"});
  for (const bool json_output : {false, true}) {
    SCOPED_TRACE(json_output ? "--json" : "text");
    std::vector<std::string> line{"ble", "handshake", adapter_id, "--phone", "15800000000"};
    if (json_output) line.insert(line.begin(), "--json");
    auto r = run(line);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "Error: handshake rejected: Session key mismatch — sent ****************, got ****************\n");
    EXPECT_EQ((r.out + r.err).find(sent.substr(2)), std::string::npos) << "the derived key shown: " << r.out << r.err;
    EXPECT_FALSE(fs::exists(bonds_path())) << read_file(bonds_path());
  }
}

// The adapter takes the new key, then the bond store cannot be written (a file stands where its
// folder belongs, which stops root as well): no success line, but an error that says the
// adapter and the store now disagree and names the command that mends it, which then does.
TEST_F(BleCommandsProgram, HandshakeWhoseBondCannotBeSavedSaysTheAdapterHoldsAnUnstoredKey) {
  start_adapter();
  const fs::path full_home = home.path() / "home-without-a-bond-folder";
  fs::create_directories(full_home);
  std::ofstream(full_home / ".zentravoke") << "a file where the folder belongs";
  const fs::path store = full_home / ".zentravoke" / "bonds.json";
  auto failed = run({"ble", "handshake", adapter_id, "--zero-key"}, {{"HOME", full_home.string()}});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.out.find("[4/4] Handshake OK, saving bond..."), std::string::npos) << "the adapter took the key";
  EXPECT_EQ((failed.out + failed.err).find("Handshake complete"), std::string::npos) << failed.out << failed.err;
  EXPECT_EQ(failed.out.find("Bond saved"), std::string::npos) << failed.out;
  EXPECT_EQ(failed.err.rfind("Error: could not save the bond: io: ", 0), 0u) << failed.err;
  EXPECT_NE(failed.err.find("Ondrel " + adapter_id + " now holds the new session key, but the bond store (" +
                            store.string() + ") does not"),
            std::string::npos)
      << failed.err;
  const std::string mend = "zentravoke ble handshake " + adapter_id;
  EXPECT_NE(failed.err.find("run `" + mend + "` again with the same key source"), std::string::npos) << failed.err;

  fs::remove(full_home / ".zentravoke");
  auto mended = run({"ble", "handshake", adapter_id, "--zero-key"}, {{"HOME", full_home.string()}});
  ASSERT_EQ(mended.status, 0) << mended.out << mended.err;
  EXPECT_NE(mended.out.find("Handshake complete"), std::string::npos) << mended.out;
  auto bonds = parse(read_file(store));
  ASSERT_TRUE(bonds.is_object()) << read_file(store);
  ASSERT_EQ(bonds["bonds"].size(), 1u);
  EXPECT_EQ(bonds["bonds"][0]["deviceId"], adapter_id);
  EXPECT_EQ(bonds["bonds"][0]["sessionKey"], "0000000000000000");
}

TEST_F(BleCommandsProgram, ControlQueriesAnswerAndRefusalsFail) {
  start_adapter();
  const std::vector<std::string> opts{"--session-key", key, "--wait", "5"};
  auto with = [&](std::vector<std::string> line) {
    line.insert(line.end(), opts.begin(), opts.end());
    return line;
  };
  run_cases({
      {"status",
       with({"ble", "control", "status"}),
       0,
       {"✔ BLE status: mode=kbm fw=1.12.3 ble_state=0x05 jc2_connected_count=2 usb_ready=ready "
        "usb_stage=host_polled usb_flags=0x10 usb_status=ok usb_code=OK signal=nspro endpoint=0x81 "
        "errno=-1",
        "Sent INFO_TX 0x09, waiting for 0x8d ACK"},
       {}},
      {"capabilities",
       with({"ble", "control", "capabilities"}),
       0,
       {"✔ BLE capabilities: proto=1..3 max_frame=244 signal_mask=0x0f log_ring=64"},
       {}},
      {"mode", with({"ble", "control", "mode"}), 0, {"✔ BLE mode: kbm"}, {}},
      {"reboot",
       with({"ble", "control", "reboot", "--delay", "3"}),
       0,
       {"BLE reboot accepted. Ondrel will disconnect and reboot."},
       {}},
  });
  struct JsonCase {
    std::string sub;
    std::string line;
  };
  for (
      const auto& c : std::vector<JsonCase>{
          {"mode", R"({"device_type":"kbm","ok":true,"via":"ble"})"},
          {"capabilities",
           R"({"log_ring_capacity":64,"max_frame_size":244,"max_protocol_version":3,"min_protocol_version":1,"ok":true,"signal_mask":15,"supports_kbm":true,"supports_nspro":true,"supports_xbox360":true,"via":"ble"})"},
          {"status",
           R"({"ble_state":5,"device_type":"kbm","firmware_version":"1.12.3","jc2_connected_count":2,"ok":true,"usb_input":{"endpoint":129,"errno":-1,"health_flags":16,"health_stage":"host_polled","ready_state":"ready","signal":"nspro","status_code":"OK","status_state":"ok"},"via":"ble"})"},
      }) {
    SCOPED_TRACE(c.sub);
    auto r = run(with({"--json", "ble", "control", c.sub}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.line + "\n") << "only the JSON line in JSON mode";
    EXPECT_EQ(r.err, "");
  }
  EXPECT_NE(adapter_->output().find("info 080103"), std::string::npos) << "the reboot carried its delay";
}

TEST_F(BleCommandsProgram, ControlRefusalAndSilence) {
  start_adapter({"--control-status", "1"});
  for (const std::string sub : {"status", "capabilities", "mode"}) {
    SCOPED_TRACE(sub);
    auto r = run({"ble", "control", sub, "--session-key", key, "--wait", "5"});
    EXPECT_EQ(r.status, 1) << "a refusal is no answer: " << r.out << r.err;
    EXPECT_NE(r.err.find("Error: Ondrel answered with status=0x01"), std::string::npos) << r.err;
    auto j = run({"--json", "ble", "control", sub, "--session-key", key, "--wait", "5"});
    EXPECT_EQ(j.status, 1);
    EXPECT_EQ(parse(j.out)["ok"], false) << j.out;
  }
  auto reboot = run({"ble", "control", "reboot", "--session-key", key, "--wait", "5"});
  EXPECT_EQ(reboot.status, 1);
  EXPECT_NE(reboot.err.find("! BLE reboot returned status=0x01"), std::string::npos) << reboot.err;
  auto reboot_json = run({"--json", "ble", "control", "reboot", "--session-key", key, "--wait", "5"});
  EXPECT_EQ(reboot_json.status, 1);
  EXPECT_EQ(reboot_json.out, R"({"delay":0,"ok":false,"via":"ble"})"
                             "\n");

  start_adapter({"--control-silent"});
  auto silent = run({"ble", "control", "status", "--session-key", key, "--wait", "1"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_NE(silent.err.find("Error: timeout waiting for BLE ACK 0x8d"), std::string::npos) << silent.err;
  // No key and no bond: the target cannot be resolved.
  auto nothing = run({"ble", "control", "mode", "--wait", "1"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.err.find("Error: "), std::string::npos);
}

TEST_F(BleCommandsProgram, ModeSwitchOnTheLocalRoad) {
  start_adapter({"--greet"});
  auto r = run({"ble", "mode", "set", "NSPro", "--session-key", key, "--wait", "5"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Ondrel connected. Requesting mode → nspro"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Sent DEVICE_TYPE_WRITE_REQ (030102)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ACK received. Ondrel will reboot and reconnect on nspro."), std::string::npos) << r.out;
  EXPECT_TRUE(adapter_->wait_for(Capture::out, "info 030102"));
  auto j = run({"--json", "ble", "mode", "set", "xbox360", "--session-key", key, "--wait", "5"});
  EXPECT_EQ(j.status, 0) << j.err;
  EXPECT_EQ(j.out, R"({"mode":"xbox360","note":"ack+reboot","ok":true,"via":"local"})"
                   "\n");

  auto unknown = run({"ble", "mode", "set", "xbox", "--session-key", key});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("Error: unknown device mode: xbox"), std::string::npos) << unknown.err;
  EXPECT_EQ(unknown.out, "") << "nothing was started";

  start_adapter({"--greet", "--reject-device-type"});
  auto refused = run({"--json", "ble", "mode", "set", "nspro", "--session-key", key, "--wait", "5"});
  EXPECT_EQ(refused.status, 1) << "a refused switch did not happen" << refused.err;
  EXPECT_EQ(refused.out, R"({"mode":"nspro","note":"refused","ok":false,"via":"local"})"
                         "\n");

  start_adapter();  // joins the host but says nothing: it never shows as connected
  auto silent = run({"ble", "mode", "set", "kbm", "--session-key", key, "--wait", "1"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_NE(silent.err.find("Error: Ondrel did not connect within 1s (keep Ondrel powered and in range)"),
            std::string::npos)
      << silent.err;
}

TEST_F(BleCommandsProgram, HidReportsOnTheLocalRoad) {
  start_adapter();
  bond_adapter();
  auto r = run({"ble", "hid", "raw", "--mode", "KBM", "--hex", "000004000000000000000000", "--repeat", "2",
                "--auto-release", "--device-id", adapter_id});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Sent 3 report(s)."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Stopped."), std::string::npos) << r.out;
  EXPECT_TRUE(adapter_->wait_until([&] {
    const auto o = adapter_->output();
    const auto first = o.find("hid 000004000000000000000000");
    return first != std::string::npos && o.find("hid 000004000000000000000000", first + 1) != std::string::npos &&
           o.find("hid 000000000000000000000000") != std::string::npos;
  })) << adapter_->output();

  auto j = run({"--json", "ble", "hid", "kbm", "--key", "a", "--session-key", key});
  EXPECT_EQ(j.status, 0) << j.err;
  EXPECT_EQ(j.out, R"({"interrupted":false,"mode":"kbm","ok":true,"sent":2,"via":"local"})"
                   "\n");

  // Ctrl+C while sending: the reports that went out are reported, and a zero report releases
  // what they pressed.
  interrupt_hid_raw("000007000000000000000000", "100");

  // The adapter runs as kbm and never subscribes the Switch Pro report.
  auto unsubscribed = run({"ble", "hid", "nspro", "--button", "A", "--session-key", key, "--wait", "0"});
  EXPECT_EQ(unsubscribed.status, 1);
  EXPECT_NE(unsubscribed.err.find("Error: Ondrel did not subscribe to the nspro report within 2s"), std::string::npos)
      << unsubscribed.err;
  auto bad = run({"ble", "hid", "raw", "--mode", "ps5", "--hex", "00", "--device-id", adapter_id});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "") << "option errors come before anything is started";
}

// Ctrl+C while a report is on its way, as on a slow radio where each report takes a while to go
// out: the report finishes, the run ends as interrupted (not failed), and every report the
// adapter received is counted.
TEST_F(BleCommandsProgram, HidInterruptedWhileAReportIsOnItsWay) {
  start_adapter({"--notify-delay", "300"});
  bond_adapter();
  // Without a pause between reports, the next one is on its way once the adapter shows one.
  auto stopped = interrupt_hid_raw("000009000000000000000000", "0");
  ASSERT_TRUE(stopped);
  const auto o = adapter_->output();
  std::size_t received = 0;
  for (auto at = o.find("hid 000009"); at != std::string::npos; at = o.find("hid 000009", at + 1)) ++received;
  EXPECT_EQ(received, (*stopped)["sent"].get<std::size_t>()) << o;
}

// Ctrl+C while a report is on its way over a radio that never finishes it (here: not before the
// test would call the program hung): the report gets the bound the daemon gives its requests in
// flight, then the run ends as interrupted all the same, without counting it; the release that
// queues behind it does not hold the end either.
TEST_F(BleCommandsProgram, HidInterruptedWhileAReportNeverGoesOut) {
  start_adapter({"--notify-delay", std::to_string(10 * zv::testkit::hang_limit_ms)});
  bond_adapter();
  const std::string hex = "00000b000000000000000000";
  RunningProgram stuck({.program = ZV_PROGRAM,
                        .args = {"--json", "ble", "hid", "raw", "--mode", "kbm", "--hex", hex, "--repeat", "3",
                                 "--device-id", adapter_id},
                        .env = env()});
  // The program logs a report as it hands it to the stack: from then on it is on its way.
  ASSERT_TRUE(stuck.wait_until([&] { return read_file(log_path()).find(hex) != std::string::npos; })) << stuck.err();
  stuck.signal(SIGINT);
  ASSERT_EQ(stuck.wait_exit(), 0) << "Ctrl+C must end the command: " << stuck.err();
  EXPECT_EQ(parse(stuck.out()), json::parse(R"({"interrupted":true,"mode":"kbm","ok":false,"sent":0,"via":"local"})"))
      << stuck.out();
  EXPECT_EQ(adapter_->output().find("hid " + hex), std::string::npos) << "no report reached the adapter";
}

TEST_F(BleCommandsProgram, PeripheralAdvertisesUntilItsTimeLimit) {
  start_adapter();
  auto r = run({"ble", "peripheral", "start", "--session-key", key, "--timeout", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("✔ Advertising as Peripheral"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Dynamic UUID: ac7fa82c-acc0-4dc1-0102-030405060708"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Manufacturer: "), std::string::npos);
  EXPECT_NE(r.err.find("! Timeout (1s) reached, stopping."), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Stopped."), std::string::npos);
  auto uuid = run({"ble", "peripheral", "uuid", "0X0102030405060708"});
  EXPECT_EQ(uuid.out, "ac7fa82c-acc0-4dc1-0102-030405060708\n");
  auto bad = run({"ble", "peripheral", "uuid", "01020304050607"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("Error: session key must be exactly 16 hex chars (8 bytes)"), std::string::npos);
}

TEST_F(BleCommandsProgram, DaemonRoadsAndTheEventStream) {
  start_adapter();
  auto none = run({"ble", "events"});
  EXPECT_EQ(none.status, 1);
  // The socket is named by its full path, as `ble daemon socket-path` prints it.
  EXPECT_NE(none.err.find("Error: connect daemon pipe " + bd::paths::socket_path()->string() + ": "), std::string::npos)
      << none.err;

  auto started = run({"ble", "daemon", "start", "--session-key", key});
  ASSERT_EQ(started.status, 0) << started.out << started.err;
  ASSERT_TRUE(eventually([&] {
    auto s = call("status", nullptr);
    return s && (*s)["ondrel"]["connected"] == true;
  })) << adapter_->output();

  auto hid = run({"ble", "hid", "kbm", "--key", "b"});
  EXPECT_EQ(hid.status, 0) << hid.err;
  EXPECT_NE(hid.out.find("[daemon] sending 2 report(s) via daemon (kbm)"), std::string::npos) << hid.out;
  EXPECT_NE(hid.out.find("Sent 2 report(s) via daemon."), std::string::npos) << hid.out;
  // Key b (usage 5) in the keyboard report, then its release.
  EXPECT_TRUE(adapter_->wait_for(Capture::out, "hid 000000000000050000000000")) << adapter_->output();
  auto hid_json = run({"--json", "ble", "hid", "raw", "--mode", "kbm", "--hex", "000006000000000000000000"});
  EXPECT_EQ(hid_json.out, R"({"mode":"kbm","ok":true,"sent":1,"via":"daemon"})"
                          "\n");

  auto peripheral = run({"ble", "peripheral", "start", "--session-key", key, "--timeout", "1"});
  EXPECT_EQ(peripheral.status, 1);
  EXPECT_NE(peripheral.err.find("Error: ble-daemon is already running a peripheral. Use `zentravoke ble daemon "
                                "status` to inspect it, or stop it first with `zentravoke ble daemon stop`."),
            std::string::npos)
      << peripheral.err;
  EXPECT_EQ(peripheral.out, "") << "the radio was not touched";

  // The event stream, filtered: the switch's acknowledgement and reboot request are INFO frames.
  RunningProgram events(
      {.program = ZV_PROGRAM, .args = {"ble", "events", "--filter", "info", "--count", "2"}, .env = env()});
  ASSERT_TRUE(events.wait_for(Capture::out, "Subscribed to daemon events")) << events.out() << events.err();
  auto mode = run({"ble", "mode", "set", "nspro"});
  EXPECT_EQ(mode.status, 0) << mode.err;
  EXPECT_NE(mode.out.find("[daemon] requesting mode → nspro via daemon"), std::string::npos) << mode.out;
  EXPECT_NE(mode.out.find("Daemon accepted mode switch: {"), std::string::npos) << mode.out;
  EXPECT_EQ(events.wait_exit(), 0) << events.out() << events.err();
  const auto shown = events.out();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 3) << shown;
  EXPECT_NE(shown.find("info_rx"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("peripheral.subscription"), std::string::npos) << shown;

  // In JSON mode the lines come as the daemon sent them, and nothing else.
  RunningProgram raw({.program = ZV_PROGRAM, .args = {"--json", "ble", "events", "--count", "1"}, .env = env()});
  auto mode_json = run({"--json", "ble", "mode", "set", "kbm"});
  EXPECT_EQ(mode_json.status, 0) << mode_json.err;
  auto switched = parse(mode_json.out);
  EXPECT_EQ(switched["mode"], "kbm");
  EXPECT_EQ(switched["ok"], true);
  EXPECT_EQ(switched["via"], "daemon");
  EXPECT_EQ(switched["result"]["mode"], "kbm");
  // The subscription may have come after that switch: switch again until an event shows, for as
  // long as the command may take to subscribe.
  ASSERT_TRUE(eventually([&] {
    if (raw.wait_exit(1s)) return true;
    (void)call("peripheral.set_mode", {{"mode", "kbm"}});
    return false;
  })) << raw.err();
  EXPECT_EQ(raw.wait_exit(), 0) << raw.err();
  auto event = parse(raw.out());
  ASSERT_TRUE(event.is_object()) << raw.out();
  EXPECT_TRUE(event.contains("event") && event.contains("ts")) << raw.out();

  // With the daemon bypassed the command takes the local road.
  auto local =
      run({"ble", "mode", "set", "kbm", "--session-key", key, "--wait", "1"}, {{"ZENTRAVOKE_BLE_NO_DAEMON", "TRUE"}});
  EXPECT_EQ(local.out.find("[daemon]"), std::string::npos) << local.out;
  EXPECT_EQ(local.status, 1) << local.out << local.err;

  auto stopped = run({"ble", "daemon", "stop"});
  EXPECT_EQ(stopped.status, 0) << stopped.err;
}

TEST_F(BleCommandsProgram, EventLogTailFollowAndClear) {
  auto path = run({"ble", "log", "path"});
  EXPECT_EQ(path.out, log_path().string() + "\n");
  auto missing = run({"ble", "log", "tail", "--follow"});
  EXPECT_EQ(missing.status, 0);
  EXPECT_NE(missing.out.find("(log is empty — no events yet)"), std::string::npos) << missing.out;

  fs::create_directories(state_dir());
  {
    std::ofstream f(log_path());
    f << R"({"ts":"2025-01-02T03:04:05.678Z","level":"warn","category":"scan","summary":"first"})"
      << "\n\n";
    f << "not json \x1b[31m\n";
    f << R"({"ts":"2025-01-02T03:04:06.000Z","level":"info","category":"info","summary":"third","frame":{"direction":"tx","hex":"0102"}})"
      << "\n";
  }
  auto tail = run({"ble", "log", "tail", "-n", "2"});
  EXPECT_EQ(tail.status, 0);
  EXPECT_EQ(tail.out.find("first"), std::string::npos) << tail.out;
  EXPECT_NE(tail.out.find("third  TX 0102"), std::string::npos) << tail.out;
  EXPECT_EQ(tail.out.find('\x1b'), std::string::npos) << "control characters from the file are escaped";

  // Following prints what each pass read, a last piece without its line feed included, once
  // each; only a character cut in two waits for the rest of its bytes.
  {
    std::ofstream f(log_path(), std::ios::app);
    f << "an unfinished piece" << std::flush;
  }
  RunningProgram follow({.program = ZV_PROGRAM, .args = {"ble", "log", "tail", "--follow", "-n", "1"}, .env = env()});
  ASSERT_TRUE(follow.wait_for(Capture::out, "(tailing — Ctrl+C to exit)")) << follow.out() << follow.err();
  EXPECT_TRUE(follow.out().starts_with("an unfinished piece\n")) << follow.out();
  {
    std::ofstream f(log_path(), std::ios::app);
    f << R"({"ts":"2025-01-02T03:04:07.000Z","level":"error","category":"scan","summary":"caf)"
      << "\xc3" << std::flush;
  }
  const std::string piece = R"({"ts":"2025-01-02T03:04:07.000Z","level":"error","category":"scan","summary":"caf)";
  ASSERT_TRUE(follow.wait_for(Capture::out, piece + "\n")) << follow.out();
  EXPECT_EQ(follow.out().find("\xc3"), std::string::npos) << "half a character was printed: " << follow.out();
  {
    std::ofstream f(log_path(), std::ios::app);
    f << "\xa9\"}\n" << std::flush;
  }
  ASSERT_TRUE(follow.wait_for(Capture::out, "\n\xc3\xa9\"}\n")) << follow.out();
  follow.signal(SIGINT);
  EXPECT_EQ(follow.wait_exit(), 0) << follow.err();
  const auto followed = follow.out();
  for (std::string_view part : {"an unfinished piece", R"("summary":"caf)", "\xc3\xa9\"}"})
    EXPECT_EQ(followed.find(part), followed.rfind(part)) << "printed twice: " << followed;
  EXPECT_EQ(follow.err(), "");

  auto cleared = run({"ble", "log", "clear"});
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_NE(cleared.out.find("cleared " + log_path().string()), std::string::npos) << cleared.out;
  auto after = run({"ble", "log", "tail"});
  EXPECT_EQ(after.out.find("third"), std::string::npos) << after.out;

  // A log that exists but cannot be read is an error, not an empty log.
  fs::remove(log_path());
  fs::create_directories(log_path() / "not-a-file");
  auto unreadable = run({"ble", "log", "tail"});
  EXPECT_EQ(unreadable.status, 1) << unreadable.out;
  EXPECT_NE(unreadable.err.find("Error: "), std::string::npos) << unreadable.err;
  EXPECT_EQ(unreadable.out.find("no events yet"), std::string::npos) << unreadable.out;
  fs::remove_all(log_path());
}

// `ble monitor` on the thermometer beside the adapter (--thermometer): "[<UTC time>] <hex>" per
// notification of the monitored characteristic, from the first one after subscribing, until
// Ctrl+C (status 0) or until the link is gone (status 1).
const std::string thermometer = "C0:FF:EE:00:00:42";
// The intermediate temperatures it reports, 36.5 to 36.9 °C, in turn.
const std::vector<std::string> temperatures{"006d0100ff", "006e0100ff", "006f0100ff", "00700100ff", "00710100ff"};

std::vector<std::string> monitor_line(bool as_json, const zv::core::Uuid& service, const zv::core::Uuid& ch) {
  std::vector<std::string> line;
  if (as_json) line.push_back("--json");
  line.insert(line.end(), {"ble", "monitor", thermometer, "--service", service.to_string(), "--char", ch.to_string()});
  return line;
}

// The values of the notification lines of a monitor's output, in order; any other line but the
// dim ones fails the test.
std::vector<std::string> notified_values(const std::string& out) {
  // RFC 3339 in UTC with the offset written out; fractional digits only in groups of three.
  static const std::regex line_form(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00\] ([0-9a-f]+))");
  std::vector<std::string> values;
  // A line still being written is left for the next look.
  std::istringstream lines(out.substr(0, out.rfind('\n') + 1));
  for (std::string line; std::getline(lines, line);) {
    if (line == "Subscribed. Press Ctrl+C to stop." || line == "stopping.") continue;
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, line_form)) << "not a notification line: " << line;
    if (!m.empty()) values.push_back(m[3]);
  }
  return values;
}

TEST_F(BleCommandsProgram, MonitorPrintsNotificationsUntilCtrlC) {
  start_adapter({"--thermometer", "50"});
  struct MonitorCase {
    std::string why;
    bool as_json;
    zv::core::Uuid service, characteristic;
    std::size_t readings;  // how many the test waits for before Ctrl+C
  };
  const auto& u = zv::testkit::thermometer_uuids();
  const std::vector<MonitorCase> cases{
      {"text", false, u.service, u.intermediate_temperature, 7},
      {"--json prints the same lines", true, u.service, u.intermediate_temperature, 3},
      {"a characteristic that never notifies", false, u.battery_service, u.battery_level, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RunningProgram monitor(
        {.program = ZV_PROGRAM, .args = monitor_line(c.as_json, c.service, c.characteristic), .env = env()});
    ASSERT_TRUE(monitor.wait_until([&] {
      return monitor.handles_signal(SIGINT) &&
             plain_text(monitor.out()).starts_with("Subscribed. Press Ctrl+C to stop.\n") &&
             notified_values(plain_text(monitor.out())).size() >= c.readings;
    })) << monitor.out()
        << monitor.err() << adapter_->output();
    monitor.signal(SIGINT);
    EXPECT_EQ(monitor.wait_exit(), 0) << monitor.out() << monitor.err();
    const auto out = plain_text(monitor.out());
    EXPECT_TRUE(out.ends_with("\nstopping.\n")) << out;
    EXPECT_EQ(monitor.err(), "");
    const auto values = notified_values(out);
    ASSERT_GE(values.size(), c.readings) << out;
    // Every reading, in the device's order from the first one on: none lost, none repeated.
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(values[i], temperatures[i % temperatures.size()]) << "reading " << i << " of\n" << out;
  }
}

TEST_F(BleCommandsProgram, MonitorFailsWhenTheLinkIsLost) {
  start_adapter({"--thermometer", "50"});
  RunningProgram monitor({.program = ZV_PROGRAM,
                          .args = monitor_line(false, zv::testkit::thermometer_uuids().service,
                                               zv::testkit::thermometer_uuids().intermediate_temperature),
                          .env = env()});
  ASSERT_TRUE(monitor.wait_until([&] { return notified_values(plain_text(monitor.out())).size() >= 2; }))
      << monitor.out() << monitor.err() << adapter_->output();
  // The whole stack goes at once, as when the radio is pulled.
  adapter_->stop(SIGKILL);
  EXPECT_EQ(monitor.wait_exit(), 1) << monitor.out() << monitor.err();
  const auto out = plain_text(monitor.out());
  EXPECT_EQ(out.find("stopping."), std::string::npos) << out;
  EXPECT_EQ(plain_text(monitor.err()), "Error: connection to " + thermometer + " lost while monitoring\n");
  const auto values = notified_values(out);
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], temperatures[i % temperatures.size()]);
}

TEST_F(BleCommandsProgram, FirmwareUpdateOverSmp) {
  start_adapter({"--boot-on-reset"}, "dfu");
  const std::string target = "C0:FF:EE:00:00:DF";
  const auto image = zv::testkit::make_mcuboot_image(20000);
  const auto image_path = home.path() / "fw.bin";
  std::ofstream(image_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  // The same image with a TLV area that holds no SHA-256 entry: named by the digest of all its
  // bytes.
  auto bare = zv::core::Bytes(image.begin(), image.begin() + 32 + 20000);
  bare.insert(bare.end(), {0x07, 0x69, 12, 0, 0x01, 0, 4, 0, 1, 2, 3, 4});
  const auto bare_path = home.path() / "bare.bin";
  std::ofstream(bare_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bare.data()), static_cast<std::streamsize>(bare.size()));

  run_cases({
      {"image-info",
       {"ble", "dfu", "image-info", image_path.string()},
       0,
       {"Version:       0.0.0+0", "Image size:    20000 bytes", "Header size:   32 bytes",
        "Embedded hash: ", "Hash valid:    yes"},
       {}},
      {"state before any upload", {"ble", "dfu", "state", target}, 0, {"\"images\""}, {}},
      {"echo", {"ble", "dfu", "echo", target, "-m", "hi there"}, 0, {"ℹ {\"r\":\"hi there\"}"}, {}},
      {"confirm with nothing uploaded confirms the running image", {"ble", "dfu", "confirm", target}, 0,
       {"✔ image confirmed"}, {}},
      {"an image without its SHA-256 entry is uploaded and marked for test",
       {"ble", "dfu", "flash", bare_path.string(), target, "--test"},
       0,
       {"Firmware version: 0.0.0+0  (20000 bytes)", "\rUpload: 100%", "✔ upload complete",
        "✔ image marked for test boot"},
       {}},
      {"the adapter shows it in its second slot, by the digest of all its bytes",
       {"ble", "dfu", "state", target},
       0,
       {"\"hash\": \"" + zv::core::hex::encode(zv::core::sha256(bare)) + "\"", "\"pending\": true"},
       {}},
      {"another image, while that one waits for its boot: its upload refused, the slot's image is named",
       {"ble", "dfu", "flash", image_path.string(), target, "--test", "--confirm", "--reset"},
       1,
       {},
       {"Error: dfu error: the secondary slot holds another image, pending a test boot (hash " +
        zv::core::hex::encode(zv::core::sha256(bare)) + "): the adapter takes no upload until it has booted it."}},
      {"a reset boots the image on test", {"ble", "dfu", "reset", target}, 0,
       {"✔ reset command sent (device will disconnect)"}, {}},
      {"flash, confirm and reset",
       {"ble", "dfu", "flash", image_path.string(), target, "--test", "--confirm", "--reset"},
       0,
       {"Firmware version: 0.0.0+0  (20000 bytes)", "\rUpload: 0%", "\rUpload: 100%", "✔ upload complete",
        "✔ image confirmed", "✔ reset sent"},
       {}},
  });
  // An erase empties the second slot: the state names the running image alone.
  auto erased = run({"ble", "dfu", "erase", target});
  EXPECT_EQ(erased.status, 0) << erased.out << erased.err;
  EXPECT_EQ(erased.out, "✔ secondary slot erased\n");
  auto slots = parse(run({"ble", "dfu", "state", target}).out);
  ASSERT_TRUE(slots.is_object());
  EXPECT_EQ(slots["images"].size(), 1u) << slots.dump();
  auto info = parse(run({"--json", "ble", "dfu", "image-info", bare_path.string()}).out);
  ASSERT_TRUE(info.is_object());
  EXPECT_TRUE(info["embeddedHash"].is_null());
  EXPECT_TRUE(info["hashValid"].is_null());
  EXPECT_EQ(info["imageSize"], 20000);

  adapter_->stop(SIGTERM);
  const auto summary = adapter_->output();
  const auto at = summary.find("dfu uploads=");
  ASSERT_NE(at, std::string::npos) << summary;
  int uploads = 0;
  std::size_t largest = 0;
  ASSERT_EQ(std::sscanf(summary.c_str() + at, "dfu uploads=%d largest_write=%zu", &uploads, &largest), 2) << summary;
  EXPECT_GT(uploads, 100);
  // Each update sends its upload first, with no image state read before it; the one refused for
  // the pending slot reads the state then, and erases nothing.
  const auto log = summary.find(" requests=", at);
  ASSERT_NE(log, std::string::npos) << summary;
  EXPECT_EQ(summary.substr(log + 10, summary.find('\n', log) - log - 10),
            "state,echo,confirm,upload,test,state,upload,state,reset,upload,confirm,reset,erase,state");
  // Every frame, the first chunk's with its length and digest included, fits the link's budget.
  EXPECT_LE(largest, 182u);
  EXPECT_GE(largest, 170u) << "chunks use the budget";
}

// An image cut short, or whose header does not lead to its TLV area, is refused by image-info
// and by flash before anything goes to the adapter; a FIFO in place of the image is refused at
// once, never waited on. The adapter's second slot stays empty.
TEST_F(BleCommandsProgram, FirmwareThatIsNoWholeImageIsNeverSent) {
  start_adapter({}, "dfu");
  const std::string target = "C0:FF:EE:00:00:DF";
  zv::cli::testing::TempDir d;
  for (const auto& broken : zv::testkit::broken_mcuboot_images()) {
    const auto path = d.path() / "fw.bin";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(broken.bytes.data()), static_cast<std::streamsize>(broken.bytes.size()));
    const std::string error = "Error: dfu error: " + broken.refusal + "\n";
    for (const auto& args : {std::vector<std::string>{"ble", "dfu", "image-info", path.string()},
                             std::vector<std::string>{"ble", "dfu", "flash", path.string(), target, "--test"}}) {
      SCOPED_TRACE(broken.why + ", " + args[2]);
      auto r = run(args);
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, error);
    }
  }
  const auto fifo = d.path() / "fifo.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& args : {std::vector<std::string>{"ble", "dfu", "image-info", fifo.string()},
                           std::vector<std::string>{"ble", "dfu", "flash", fifo.string(), target, "--test"}}) {
    SCOPED_TRACE("a FIFO, " + args[2]);
    auto r = run(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "Error: io: cannot read " + fifo.string() + ": a FIFO, not a regular file\n");
  }
  auto slots = parse(run({"ble", "dfu", "state", target}).out);
  ASSERT_TRUE(slots.is_object());
  EXPECT_EQ(slots["images"].size(), 1u) << slots.dump();
}

// An adapter that refuses the erase: the command fails with the text of its result code.
TEST_F(BleCommandsProgram, RefusedEraseFailsWithTheResultText) {
  start_adapter({"--erase-rc", "8"}, "dfu");
  auto r = run({"ble", "dfu", "erase", "C0:FF:EE:00:00:DF"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: dfu error: Not supported\n");
}

// Over a slow link the adapter reboots on a reset before its answer gets out: the link ends
// instead, and that is the reset done.
TEST_F(BleCommandsProgram, AResetAnsweredByTheLinkClosingIsAReset) {
  start_adapter({"--reply-delay", "20"}, "dfu");
  const std::string target = "C0:FF:EE:00:00:DF";
  const auto image = zv::testkit::make_mcuboot_image(1000);
  const auto image_path = home.path() / "slow-fw.bin";
  std::ofstream(image_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  auto flash = run({"ble", "dfu", "flash", image_path.string(), target, "--test", "--reset"});
  EXPECT_EQ(flash.status, 0) << flash.out << flash.err;
  const auto uploaded = flash.out.find("✔ upload complete\n");
  const auto marked = flash.out.find("✔ image marked for test boot\n");
  const auto reset_sent = flash.out.find("✔ reset sent\n");
  ASSERT_NE(reset_sent, std::string::npos) << flash.out;
  EXPECT_LT(uploaded, marked) << flash.out;
  EXPECT_LT(marked, reset_sent) << flash.out;
  EXPECT_EQ(flash.err, "");
  auto reset = run({"ble", "dfu", "reset", target});
  EXPECT_EQ(reset.status, 0) << reset.out << reset.err;
  EXPECT_EQ(reset.out, "✔ reset command sent (device will disconnect)\n");
  EXPECT_EQ(reset.err, "");
}

// A firmware update stopped by a signal, over BLE: the run, what it printed and what the adapter
// (which traces its requests) took while it ran.
struct StoppedFlash {
  std::optional<int> status;
  std::chrono::steady_clock::duration took{};  // from the signal to the end
  std::chrono::steady_clock::time_point signalled;
  std::string out, err;
  std::vector<zv::testkit::TracedRequest> taken;
};

// The one line a stopped update says once data went out.
const std::string left_behind =
    "! the update was stopped, so the secondary slot may still hold the unverified image, or part of it: erase it "
    "with `zentravoke ble dfu erase` while the Ondrel is in DFU mode, or run the update again to replace it\n";

// What an update stopped after the erase that followed a mismatch went out says: the mismatch, and
// that the slot may still hold the image (the erase may have been done).
const std::string erase_unanswered =
    "! the adapter found that the uploaded image does not match; the update was stopped before the adapter answered "
    "the erase of the secondary slot, so the slot may still hold the unverified image: run the update again to "
    "replace it\n";
// What an update stopped after its test mark went out says.
const std::string marked = "! the image is marked for test boot: it boots at the next reset\n";

class BleUpdateStopped : public BleCommandsProgram {
 protected:
  // The image's bytes, and its body's (the header and the TLV area aside).
  static constexpr std::size_t image_bytes = 200 * 1024;
  static constexpr std::size_t body_bytes = image_bytes - 32 - 40;
  const std::string target = "C0:FF:EE:00:00:DF";
  // A 200 KB image in a file, and its update: flash, mark for test, reset.
  std::vector<std::string> update() {
    const auto path = home.path() / "stopped-fw.bin";
    if (!fs::exists(path)) {
      const auto image = zv::testkit::make_mcuboot_image(body_bytes);
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    return {"ble", "dfu", "flash", path.string(), target, "--test", "--reset"};
  }
  // Runs `args` (with `program`) and sends `sig` once `ready` holds for the adapter's lines;
  // then stops the adapter.
  StoppedFlash stop_run(const std::vector<std::string>& args, int sig, const std::function<bool(const std::string&)>& ready,
                        const std::string& program = ZV_PROGRAM) {
    StoppedFlash s;
    RunningProgram run({.program = program, .args = args, .env = env()});
    EXPECT_TRUE(run.wait_until([&] { return ready(adapter_->output()); })) << run.out() << run.err();
    s.signalled = std::chrono::steady_clock::now();
    EXPECT_TRUE(run.signal(sig));
    s.status = run.wait_exit();
    s.took = std::chrono::steady_clock::now() - s.signalled;
    s.out = run.out();
    s.err = run.err();
    adapter_->stop(SIGTERM);
    s.taken = zv::testkit::traced_requests(adapter_->output());
    return s;
  }
  // What every stopped run shows: the signal's status, within the clean-up bound.
  static void expect_stopped(const StoppedFlash& s, int sig) {
    ASSERT_TRUE(s.status.has_value()) << s.out << s.err;
    EXPECT_EQ(*s.status, 128 + sig) << s.out << s.err;
    EXPECT_LT(s.took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(s.took).count() << " ms";
  }
  static void exit_row(const std::string& why, const StoppedFlash& s,
                       const std::vector<zv::testkit::TracedRequest>& after) {
    std::cout << "exit row | " << why << " | status " << s.status.value_or(-1) << " | ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(s.took).count()
              << " ms after the signal | taken after it: " << (after.empty() ? "nothing" : zv::testkit::kinds(after))
              << " | said: " << (s.err.empty() ? "nothing" : s.err) << std::endl;
  }
};

// The signal while `ble dfu flash … --test --reset` waits for one answer that the adapter holds
// back (the request served or not): everything the adapter receives after that request was sent
// after the signal, so it receives nothing more; no test mark, no reset. Said: once data went out
// and the image is not the whole accepted one, the one line; once the erase after a mismatch went
// out, the mismatch and what the slot may hold; once the mark went out, what the next reset
// does; else nothing. No step after the signal is reported done.
TEST_F(BleUpdateStopped, ASignalWhileAnAnswerIsAwaitedSendsNothingMoreAndSaysOnlyWhatIsLeftBehind) {
  const std::string version = "ℹ Firmware version: 0.0.0+0  (" + std::to_string(body_bytes) + " bytes)\n";
  struct Moment {
    const char* why;
    std::vector<std::string> adapter;
    std::string kind;  // the request held back
    std::optional<std::uint64_t> off;
    bool last = false;  // the upload request that carries the image's end
    int signal;
    std::string out;  // stdout besides the progress
    std::string err;
  };
  const Moment moments[] = {
      {"the first chunk, SIGINT", {"--smp-silent", "upload:0"}, "upload", 0, false, SIGINT, version + "\n",
       left_behind},
      {"the last chunk, SIGTERM", {"--smp-silent", "upload:last"}, "upload", {}, true, SIGTERM, version + "\n",
       left_behind},
      {"the erase after a mismatch, SIGINT", {"--mismatch", "--smp-silent", "erase"}, "erase", {}, false, SIGINT,
       version + "\n", erase_unanswered},
      {"the erase after a mismatch, done and its answer lost, SIGTERM", {"--mismatch", "--smp-unanswered", "erase"},
       "erase", {}, false, SIGTERM, version + "\n", erase_unanswered},
      {"the test mark after a clean upload, SIGTERM", {"--smp-silent", "test"}, "test", {}, false, SIGTERM,
       version + "\n✔ upload complete\n", marked},
      {"the test mark taken and its answer lost, SIGINT", {"--smp-unanswered", "test"}, "test", {}, false, SIGINT,
       version + "\n✔ upload complete\n", marked},
      {"the reset after the test mark, SIGINT", {"--smp-silent", "reset"}, "reset", {}, false, SIGINT,
       version + "\n✔ upload complete\n✔ image marked for test boot\n", marked},
  };
  for (const auto& m : moments) {
    SCOPED_TRACE(m.why);
    auto args = m.adapter;
    args.push_back("--trace-requests");
    start_adapter(args, "dfu");
    const auto is_held = [&](const zv::testkit::TracedRequest& r) {
      if (r.kind != m.kind) return false;
      if (m.last) return r.off && *r.off + r.len == image_bytes;
      return !m.off || r.off == m.off;
    };
    auto s = stop_run(update(), m.signal, [&](const std::string& adapter) {
      // The held request is the last line while the program waits for its answer.
      const auto at = adapter.rfind("\nsmp ");
      if (at == std::string::npos) return false;
      const auto taken = zv::testkit::traced_requests(adapter.substr(at + 1));
      return !taken.empty() && is_held(taken.back());
    });
    expect_stopped(s, m.signal);
    const auto after = zv::testkit::after_first(s.taken, is_held);
    EXPECT_EQ(zv::testkit::kinds(after), "") << "taken after the signal";
    EXPECT_EQ(zv::testkit::said_besides_progress(s.out), m.out);
    EXPECT_EQ(zv::testkit::said_besides_progress(s.err), m.err);
    exit_row("ble dfu flash --test --reset, " + std::string(m.why), s, after);
  }
}

// The signal while the upload runs (no answer held back): it ends there; a request on its way
// may still reach the adapter, no more.
TEST_F(BleUpdateStopped, ASignalHalfWayThroughTheUploadEndsItThere) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    start_adapter({"--trace-requests"}, "dfu");
    const zv::testkit::UpdateMoment half{.share = 0.5};
    auto s = stop_run(update(), sig,
                      [&](const std::string& adapter) { return zv::testkit::moment_come(half, adapter, image_bytes); });
    expect_stopped(s, sig);
    // What was on its way may still reach the adapter (on a busy machine the signal reaches the
    // program a moment after the test sends it): chunks of the upload alone, never its end, a
    // mark or a reset.
    const auto after = zv::testkit::taken_after(s.taken, s.signalled);
    for (const auto& r : s.taken) {
      if (r.at > s.signalled) {
        EXPECT_EQ(r.kind, "upload") << after;
      }
    }
    EXPECT_FALSE(zv::testkit::took_the_last_chunk(s.taken, image_bytes));
    EXPECT_EQ(zv::testkit::said_besides_progress(s.err), left_behind);
    std::cout << "exit row | ble dfu flash --test --reset, half way, " << (sig == SIGINT ? "SIGINT" : "SIGTERM")
              << " | status " << s.status.value_or(-1) << " | ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(s.took).count()
              << " ms after the signal | taken after it: " << (after.empty() ? "nothing" : after) << std::endl;
  }
}

// The slot's own commands, stopped while the adapter holds their answer back: nothing more goes
// out, nothing is said (no step done, no failure).
TEST_F(BleUpdateStopped, TheSlotCommandsStoppedWhileTheirAnswerIsAwaitedSayNothing) {
  struct Command {
    std::string name;
    std::string step;  // the request the adapter holds back
  };
  const Command commands[] = {{"state", "state"}, {"erase", "erase"}, {"confirm", "confirm"}, {"reset", "reset"}};
  for (const auto& c : commands)
    for (const int sig : {SIGINT, SIGTERM}) {
      const std::string why = "ble dfu " + c.name + ", " + (sig == SIGINT ? "SIGINT" : "SIGTERM");
      SCOPED_TRACE(why);
      start_adapter({"--smp-silent", c.step, "--trace-requests"}, "dfu");
      const auto line = "\nsmp " + c.step + " ";
      auto s = stop_run({"ble", "dfu", c.name, target}, sig,
                        [&](const std::string& adapter) { return adapter.find(line) != std::string::npos; });
      expect_stopped(s, sig);
      const auto after = zv::testkit::after_first(s.taken, [&](const zv::testkit::TracedRequest& r) { return r.kind == c.step; });
      EXPECT_EQ(zv::testkit::kinds(after), "");
      EXPECT_EQ(s.out, "");
      EXPECT_EQ(s.err, "");
      exit_row(why, s, after);
    }
}

// The image state as `ble dfu state` shows it to the command after a stopped update: answered
// (the active image listed), and the secondary slot pending a boot or not.
zv::testkit::NextCommand state_after(const ProgramResult& r) {
  zv::testkit::NextCommand next;
  next.why = "status " + std::to_string(r.status) + ": " + r.err + r.out;
  const auto state = parse(r.out);
  if (r.status != 0 || !state.is_object() || !state["images"].is_array()) return next;
  for (const auto& image : state["images"]) {
    next.answered = next.answered || image.value("active", false);
    next.pending = next.pending || image.value("pending", false);
  }
  return next;
}

// SIGINT and SIGTERM at random moments of updates, plain and with a mismatch at the end (whose
// erase may be under way when the signal comes), each request in one write and in pieces of 64
// bytes (ZENTRAVOKE_BLE_ATT_CHUNK, of a smaller image: a piece goes every 8 ms), which the signal
// may meet half sent: every run ends as stopped, within the bound, begins no request after the
// program took the signal, says only what it left behind, and leaves the adapter answering the
// image state at once. How many signals, the seed and the build whose programs run come from the
// environment (SignalCampaign: ZV_SIGNAL_CAMPAIGN=400 ZV_SIGNAL_CAMPAIGN_SEED=…
// ZV_SIGNAL_CAMPAIGN_BUILD=build/release); the suite runs a handful.
TEST_F(BleUpdateStopped, SignalsAtRandomMomentsOfUpdates) {
  const auto campaign = zv::testkit::SignalCampaign::from_environment(8);
  std::cout << "campaign seed " << campaign.seed << ", " << campaign.runs << " signal(s)" << std::endl;
  std::mt19937_64 rng(campaign.seed);
  const auto program = campaign.program("zv-cli/zentravoke", ZV_PROGRAM);
  const auto adapter = campaign.program("zv-testkit/zv_virtual_adapter", ZV_VIRTUAL_ADAPTER_PROGRAM);
  const zv::testkit::StoppedWords words{"", left_behind, "", marked, erase_unanswered};
  const auto args = update();
  // The image of the runs in pieces.
  constexpr std::size_t small_bytes = 24 * 1024;
  const auto small_path = home.path() / "stopped-small-fw.bin";
  {
    const auto image = zv::testkit::make_mcuboot_image(small_bytes - 32 - 40);
    std::ofstream(small_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  zv::testkit::CampaignTally tally;
  for (int i = 0; i < campaign.runs; ++i) {
    const bool mismatch = i % 4 >= 2;
    const int sig = i % 2 == 0 ? SIGINT : SIGTERM;
    const bool pieces = i % 8 >= 4;
    const auto moment = zv::testkit::random_moment(rng);
    std::vector<std::string> adapter_args{"--trace-requests"};
    if (mismatch) adapter_args.push_back("--mismatch");
    start_adapter(adapter_args, "dfu", adapter);
    auto run_args = args;
    std::map<std::string, std::string> more;
    if (pieces) {
      run_args[3] = small_path.string();
      more["ZENTRAVOKE_BLE_ATT_CHUNK"] = "64";
    }
    RunningProgram run({.program = program, .args = run_args, .env = env(more)});
    const auto stopped = zv::testkit::signal_at(
        run, moment, sig, pieces ? small_bytes : image_bytes, [&] { return adapter_->output(); },
        [&] {
          auto r = zv::testkit::run_program(program, {"ble", "dfu", "state", target}, env());
          return state_after(r);
        },
        [&] { adapter_->stop(SIGTERM); });
    ASSERT_TRUE(stopped) << run.err();
    const std::string row = std::string("ble dfu flash") + (pieces ? " in 64-byte pieces" : "") +
                            (mismatch ? " --mismatch" : "") + (sig == SIGINT ? ", SIGINT" : ", SIGTERM");
    const auto faults = tally.judge(row, *stopped, words);
    EXPECT_TRUE(faults.empty()) << row << " at " << moment.share << " of the image (+" << moment.jitter.count()
                                << " us): " << ::testing::PrintToString(faults) << "\n"
                                << run.out() << run.err();
  }
  tally.print(std::cout);
}

}  // namespace

}  // namespace ble_commands_e2e_test
