// End-to-end: the `ble` commands as whole processes on the system stack's backend, against
// python-dbusmock's BlueZ (its `bluez5` template) on a private bus: a device BlueZ hears already
// is listed and found, and a link the command opened is closed when the command ends, whichever
// way it ends. One bus and one mock serve the suite.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include <zv/testkit/bluez_mock.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>

namespace ble_bluez_e2e_test {

namespace {

using zv::testkit::BluezMock;
using zv::testkit::ProgramResult;
using zv::testkit::RunningProgram;

const std::string device = "C0:FF:EE:00:00:01";
const std::string device_path = "/org/bluez/hci0/dev_C0_FF_EE_00_00_01";
const std::string adapter_path = "/org/bluez/hci0";
// A device BlueZ has not heard: a lookup for it scans until its time runs out.
const std::string unheard = "C0:FF:EE:00:00:99";
// An adapter's device id that nobody advertises: looked for by its advertisement first, then
// as any other target.
const std::string unheard_id = "0a00ff0102030499";
// How long a command that a signal stopped may take to let go before the program gives up on it
// (the program's clean-up bound). A command that holds nothing BlueZ must answer for ends well
// within it, also on a machine four times slower; one that went on waiting ends only when it
// runs out.
constexpr std::chrono::milliseconds clean_up_bound{1000};
const std::string svc = "8e3a1c00-0000-1000-8000-00805f9b34fb";
const std::string chr = "8e3a1c01-0000-1000-8000-00805f9b34fb";
const std::vector<std::string> read_chr = {"ble", "read", device, "--service", svc, "--char", chr};

// BlueZ's Connect, which also reports the device's services discovered (none): the template's
// own Connect never does, and a command would wait out its bound for them.
constexpr const char* connect_and_resolve =
    "self.connected = True\n"
    "self.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as', ['org.bluez.Device1', "
    "{'Connected': dbus.Boolean(True, variant_level=1), 'ServicesResolved': dbus.Boolean(True, variant_level=1)}, "
    "[]])\n";

class BluezProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto m = BluezMock::start();
    if (m)
      mock_ = m->release();
    else
      why_missing_ = new std::string(m.error());
  }
  static void TearDownTestSuite() {
    delete mock_;
    mock_ = nullptr;
  }
  void SetUp() override {
    if (!mock_) GTEST_SKIP() << "python3-dbusmock's BlueZ cannot run here: " << *why_missing_;
    mock_->reset();
    mock_->add_adapter("hci0", "host");
    mock_->add_device("hci0", device, "Ondrel");
  }

  // A test may leave the mock hung when an assertion fails half way.
  void TearDown() override {
    if (mock_) mock_->wake_service();
  }

  zv::testkit::Environment env(const std::string& bus = {}) const {
    std::map<std::string, std::string> extra{{"NO_COLOR", "1"},
                                             {"ZENTRAVOKE_BLE_NO_DAEMON", "1"},
                                             {"DBUS_SYSTEM_BUS_ADDRESS", bus.empty() ? mock_->address() : bus}};
    return zv::testkit::program_env(zv::testkit::test_home().path(), extra);
  }

  ProgramResult run(const std::vector<std::string>& args, const std::string& bus = {}) {
    return zv::testkit::run_program(ZV_PROGRAM, args, env(bus));
  }

  // The run and how long it took.
  std::pair<ProgramResult, std::chrono::milliseconds> timed_run(const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    auto r = run(args);
    return {std::move(r), std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
  }

  static std::size_t count(const std::vector<std::string>& calls, const std::string& name) {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
  }

  // The suite's tree again: one adapter, one device.
  void fresh_tree() {
    mock_->reset();
    mock_->add_adapter("hci0", "host");
    mock_->add_device("hci0", device, "Ondrel");
  }

  static BluezMock* mock_;
  static std::string* why_missing_;
};

BluezMock* BluezProgram::mock_ = nullptr;
std::string* BluezProgram::why_missing_ = nullptr;

// Another client's discovery (a desktop's Bluetooth panel) keeps BlueZ hearing the device, and
// BlueZ says nothing new of a device that does not move.
TEST_F(BluezProgram, ADeviceBlueZHearsAlreadyIsListedAndFound) {
  auto scan = run({"--json", "ble", "scan", "--all", "--timeout", "2"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  auto list = nlohmann::json::parse(scan.out, nullptr, false);
  ASSERT_TRUE(list.is_array()) << scan.out;
  ASSERT_EQ(list.size(), 1u) << scan.out;
  EXPECT_EQ(list[0]["id"], device);
  EXPECT_EQ(list[0]["name"], "Ondrel");
  EXPECT_EQ(list[0]["rssi"], -79);

  auto connect = run({"ble", "connect", device});
  EXPECT_EQ(connect.status, 0) << connect.err;
  EXPECT_NE((connect.out + connect.err).find("Connected to " + device), std::string::npos)
      << connect.out << connect.err;
}

// BlueZ keeps an LE link up after its client has gone, and the next run would find it taken.
TEST_F(BluezProgram, ALinkTheCommandOpenedIsClosedWhenItEndsOnAnError) {
  mock_->add_method(device_path, "org.bluez.Device1", "Connect", "", "", connect_and_resolve);
  mock_->clear_calls(device_path);
  auto r = run(read_chr);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("service " + svc + " not found"), std::string::npos) << r.err;
  EXPECT_EQ(mock_->calls(device_path), (std::vector<std::string>{"Connect", "Disconnect"}));
}

// How long the platform waits for BlueZ's answer to a Disconnect, on the command's way and on
// the process's way out.
constexpr std::chrono::seconds disconnect_bound{2};

// A Disconnect that BlueZ never answers is given up after its bound; sent again before the
// process ends, it would cost a second bound and reach BlueZ twice.
TEST_F(BluezProgram, ADisconnectLeftUnansweredIsSentOnce) {
  mock_->add_method(device_path, "org.bluez.Device1", "Connect", "", "", connect_and_resolve);
  mock_->hang_at(device_path, "org.bluez.Device1", "Disconnect", "self.connected = False\n");
  mock_->clear_calls(device_path);
  auto [r, took] = timed_run({"ble", "connect", device});
  mock_->wake_service();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Connected to " + device), std::string::npos) << r.out;
  EXPECT_EQ(mock_->calls(device_path), (std::vector<std::string>{"Connect", "Disconnect"}))
      << "the run took " << took.count() << " ms";
  // One bound waited, not two (the rest of the run is a small part of one).
  EXPECT_GE(took, disconnect_bound);
  EXPECT_LT(took, 2 * disconnect_bound);
}

// A BlueZ that hangs (stopped, or stuck in a call) fails a command after the call's own few
// seconds, with a reason that says so, instead of after sd-bus's 25 s with none. The bound
// sits below those 25 s and far above the few seconds, so a slow machine passes.
TEST_F(BluezProgram, AHungBlueZEndsTheCommandSoonAndSaysSo) {
  const std::string unlisted = "Caused by: adapter error: the Bluetooth service (BlueZ) does not answer: "
                               "no reply to GetManagedObjects within 5 s\n";
  struct Case {
    std::string why;
    std::vector<std::string> args;
    std::function<void()> hang;
    std::string err;
  };
  const Case cases[] = {
      {"a stopped BlueZ, during a scan", {"ble", "scan", "--timeout", "1"}, [] { mock_->hang_service(); },
       "Error: failed to acquire BLE adapter\n" + unlisted},
      {"a stopped BlueZ, during a connection", {"ble", "connect", device}, [] { mock_->hang_service(); },
       "Error: failed to acquire BLE adapter\n" + unlisted},
      {"BlueZ stuck in starting the discovery",
       {"ble", "scan", "--timeout", "1"},
       [] { mock_->hang_at("/org/bluez/hci0", "org.bluez.Adapter1", "StartDiscovery", ""); },
       "Error: adapter error: start_scan: the Bluetooth service (BlueZ) does not answer: no reply to "
       "StartDiscovery within 5 s\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fresh_tree();
    c.hang();
    auto [r, took] = timed_run(c.args);
    mock_->wake_service();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, c.err) << "the run took " << took.count() << " ms";
    EXPECT_LT(took, std::chrono::seconds(20)) << "sd-bus's own limit is 25 s";
  }
}

// "failed to acquire BLE adapter" alone does not tell a user what to mend: the reason follows
// on the next line, escaped (BlueZ's own words may carry anything).
TEST_F(BluezProgram, TheReasonNoAdapterCanBeHadIsPrinted) {
  struct Case {
    std::string why;
    std::function<void()> prepare;
    std::string bus;
    std::string reason;  // the start of the second line
  };
  const std::string no_bus = "unix:path=" + (zv::testkit::test_home().path() / "no-bus").string();
  const Case cases[] = {
      {"no bus", [] {}, no_bus, "Caused by: adapter error: cannot reach the system D-Bus: "},
      {"no BlueZ on the bus", [] { mock_->stop_service(); }, {},
       "Caused by: adapter error: the Bluetooth service (BlueZ) does not answer: "
       "org.freedesktop.DBus.Error.ServiceUnknown: "},
      {"BlueZ without an adapter", [] { mock_->reset(); }, {},
       "Caused by: adapter error: no BLE adapter found (powered off?)\n"},
      {"BlueZ's words carry a colour escape and a line feed",
       [] {
         mock_->add_method("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", "", "a{oa{sa{sv}}}",
                           "raise dbus.exceptions.DBusException('stuck\\x1b[31m\\nhere', name='org.bluez.Error.Failed')");
       },
       {},
       "Caused by: adapter error: the Bluetooth service (BlueZ) does not answer: org.bluez.Error.Failed: "
       "stuck\\u{1b}[31m\\u{a}here\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    c.prepare();
    auto r = run({"ble", "scan", "--timeout", "1"}, c.bus);
    if (!mock_->serving()) {
      auto back = mock_->start_service();
      ASSERT_TRUE(back) << back.error();
    }
    fresh_tree();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(r.err.starts_with("Error: failed to acquire BLE adapter\n" + c.reason)) << r.err;
  }
}

// What BlueZ saw of one run: each name's calls on the adapter and on the device, and whether
// every client that started a discovery also stopped it.
struct Seen {
  std::size_t start_discovery = 0, stop_discovery = 0, connect = 0, disconnect = 0;
  bool every_discovery_stopped_by_its_client = true;
};

Seen seen_by(BluezMock& mock) {
  Seen s;
  std::map<std::string, int> discovering;
  for (const auto& c : mock.calls_with_senders(adapter_path)) {
    if (c.name == "StartDiscovery") ++s.start_discovery, ++discovering[c.sender];
    if (c.name == "StopDiscovery") ++s.stop_discovery, --discovering[c.sender];
  }
  for (const auto& [sender, open] : discovering) s.every_discovery_stopped_by_its_client &= open == 0;
  for (const auto& name : mock.calls(device_path)) {
    s.connect += name == "Connect";
    s.disconnect += name == "Disconnect";
  }
  return s;
}

// Another client's link, up before the command starts; BlueZ may still be resolving its services.
void link_found_up(BluezMock& mock, bool services_resolved) {
  mock.update_property(device_path, "org.bluez.Device1", "Connected", true);
  if (services_resolved) mock.update_property(device_path, "org.bluez.Device1", "ServicesResolved", true);
}

// One line per run on the test's output (ctest -V shows it): what BlueZ saw, the status, and
// for a signal how long the process took to end after it.
void log_exit_row(const std::string& why, const Seen& s, int status,
                  std::optional<std::chrono::steady_clock::duration> after_signal = {}) {
  std::cout << "exit row | " << why << " | StartDiscovery " << s.start_discovery << " StopDiscovery "
            << s.stop_discovery << " Connect " << s.connect << " Disconnect " << s.disconnect << " | status "
            << status;
  if (after_signal)
    std::cout << " | ended " << std::chrono::duration_cast<std::chrono::milliseconds>(*after_signal).count()
              << " ms after the signal";
  std::cout << std::endl;
}

std::string fw_image() {
  const auto path = zv::testkit::test_home().path() / "fw.bin";
  const auto image = zv::testkit::make_mcuboot_image(2000);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return path.string();
}

std::string empty_batch() {
  const auto path = zv::testkit::test_home().path() / "empty.batch";
  std::ofstream{path};
  return path.string();
}

// The command lines of the commands that scan or connect, for a target.
std::vector<std::pair<std::string, std::vector<std::string>>> commands_for(const std::string& target) {
  return {
      {"connect", {"ble", "connect", target}},
      {"info", {"ble", "info", target, "--timeout", "60"}},
      {"read", {"ble", "read", target, "--service", svc, "--char", chr}},
      {"write", {"ble", "write", target, "--service", svc, "--char", chr, "--hex", "01"}},
      {"handshake", {"ble", "handshake", target, "--zero-key"}},
      {"dfu flash", {"ble", "dfu", "flash", fw_image(), target}},
  };
}

// The sessions that look for an adapter by its device id before they start anything.
std::vector<std::pair<std::string, std::vector<std::string>>> sessions_for(const std::string& device_id) {
  return {
      {"legacy session",
       {"ble", "session", "--protocol", "legacy", "--device-id", device_id, "--session-key", "0011223344556677",
        "--batch", empty_batch()}},
      {"dfu session", {"ble", "session", "--protocol", "dfu", "--device-id", device_id, "--batch", empty_batch()}},
  };
}

// BlueZ's Connect answered only once the mock is woken (the first call hangs it), as BlueZ's
// link to the device and its services then come up.
constexpr const char* connect_late =
    "self.connected = True\n"
    "self.props['org.bluez.Device1']['Connected'] = dbus.Boolean(True, variant_level=1)\n"
    "self.props['org.bluez.Device1']['ServicesResolved'] = dbus.Boolean(True, variant_level=1)\n";

// Ctrl+C, SIGTERM or SIGHUP while a command scans or holds a link: the command is cancelled and
// the process leaves through its one exit, so BlueZ is left as the command found it (a scan of
// BlueZ's own client otherwise runs on, and an LE link stays up for as long as bluetoothd runs),
// with the status a shell gives a process that the signal ended. A link another client holds
// stays up: BlueZ's Disconnect would end it for that client too.
TEST_F(BluezProgram, ASignalEndsEachCommandPromptlyAndReleasesWhatItOpened) {
  // What the command waits for when the signal comes: its device, BlueZ to resolve the services,
  // or BlueZ's answer to a Connect or a ReadValue (the mock hung in the call until the process
  // has ended).
  enum class Phase { scanning, connected, connecting, reading };
  struct Case {
    std::string why;
    std::vector<std::string> args;
    Phase phase;
    int signal;
    bool found_up = false;
  };
  std::vector<Case> cases;
  for (int sig : {SIGINT, SIGTERM}) {
    const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
    cases.push_back({"scan, " + name, {"ble", "scan", "--all", "--timeout", "60"}, Phase::scanning, sig});
    for (auto& [what, args] : commands_for(unheard))
      cases.push_back({what + " while it looks for its device, " + name, args, Phase::scanning, sig});
    // A device id is looked for twice (by its advertisement, then as any target): stopped in
    // the first lookup, the command starts no second one.
    auto by_id = commands_for(unheard_id);
    auto sessions = sessions_for(unheard_id);
    by_id.insert(by_id.end(), sessions.begin(), sessions.end());
    for (auto& [what, args] : by_id)
      cases.push_back({what + " while it looks for its device id, " + name, args, Phase::scanning, sig});
    for (auto& [what, args] : commands_for(device)) {
      // `ble connect` holds its link for no wait of its own: the signal comes while BlueZ has
      // yet to answer its Connect, which a link on its way up is closed for.
      if (what == "connect") {
        cases.push_back({what + " while BlueZ has yet to answer its Connect, " + name, args, Phase::connecting, sig});
        cases.push_back({what + " while BlueZ has yet to answer its Connect, found up, " + name, args,
                         Phase::connecting, sig, true});
        continue;
      }
      cases.push_back({what + " while it waits for the services, " + name, args, Phase::connected, sig});
      cases.push_back({what + " while it waits for the services, found up, " + name, args, Phase::connected, sig,
                       true});
    }
  }
  // With another client's link up and its services resolved, `ble read` waits in nothing but
  // the read itself.
  for (int sig : {SIGINT, SIGTERM}) {
    const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
    cases.push_back({"read while BlueZ has yet to answer its ReadValue, " + name, read_chr, Phase::reading, sig});
    cases.push_back(
        {"read while BlueZ has yet to answer its ReadValue, found up, " + name, read_chr, Phase::reading, sig, true});
  }
  cases.push_back({"scan, SIGHUP", {"ble", "scan", "--all", "--timeout", "60"}, Phase::scanning, SIGHUP});
  cases.push_back({"read while it waits for the services, SIGHUP", read_chr, Phase::connected, SIGHUP});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fresh_tree();
    // Found up while BlueZ still resolves the services, where the command waits for them.
    if (c.found_up) link_found_up(*mock_, c.phase != Phase::connected);
    if (c.phase == Phase::connecting) mock_->hang_at(device_path, "org.bluez.Device1", "Connect", connect_late);
    if (c.phase == Phase::reading)
      mock_->hang_at(mock_->add_characteristic(device_path, svc, chr, {0x48, 0x69}), "org.bluez.GattCharacteristic1",
                     "ReadValue", "ret = [dbus.Byte(0x48), dbus.Byte(0x69)]\n", "a{sv}", "ay");
    if (c.phase == Phase::connected) mock_->leave_services_unresolved(device_path);
    mock_->clear_calls(adapter_path);
    mock_->clear_calls(device_path);
    RunningProgram p({.program = ZV_PROGRAM, .args = c.args, .env = env()});
    // A hung mock answers nothing, its calls neither: it stays hung until the process has
    // ended, so what the process sent meanwhile waits for it.
    const bool hangs = c.phase == Phase::connecting || c.phase == Phase::reading;
    ASSERT_TRUE(hangs ? mock_->wait_hung() : p.wait_until([&] {
      const auto s = seen_by(*mock_);
      return c.phase == Phase::scanning ? s.start_discovery > 0 : s.connect > 0;
    })) << p.out() << p.err();
    ASSERT_TRUE(p.signal(c.signal));
    const auto signalled = std::chrono::steady_clock::now();
    const auto status = p.wait_exit();
    const auto took = std::chrono::steady_clock::now() - signalled;
    mock_->wake_service();
    ASSERT_TRUE(status) << p.out() << p.err();
    EXPECT_EQ(*status, 128 + c.signal) << p.out() << p.err();
    // The command ends within the clean-up bound (by itself: at once); the release on the way
    // out adds at most its Disconnect's bound, which a hung BlueZ may take.
    EXPECT_LT(took, hangs ? clean_up_bound + disconnect_bound : clean_up_bound)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    const auto s = seen_by(*mock_);
    log_exit_row(c.why, s, *status, took);
    EXPECT_EQ(s.start_discovery, 1u);
    EXPECT_EQ(s.stop_discovery, s.start_discovery);
    EXPECT_TRUE(s.every_discovery_stopped_by_its_client);
    if (c.found_up)
      EXPECT_EQ(s.disconnect, 0u) << "another client's link stays up";
    else
      EXPECT_EQ(s.disconnect, s.connect) << "the link the command brought up is closed";
    EXPECT_EQ(mock_->property(device_path, "org.bluez.Device1", "Connected"), c.found_up);
    // An update stopped before any of its data went out leaves nothing in the adapter to speak of.
    if (c.args[1] == "dfu") {
      EXPECT_EQ(p.err(), "") << p.out();
    }
    if (c.phase == Phase::scanning) {
      // Stopped while it listens, a scan or lookup holds nothing to wait for: it ends at once,
      // leaves BlueZ not discovering, says nothing of a device it stopped looking for (it was
      // not found to be missing) and starts nothing after it (a session its GATT server).
      EXPECT_LT(took, clean_up_bound);
      EXPECT_FALSE(mock_->property(adapter_path, "org.bluez.Adapter1", "Discovering"));
      EXPECT_EQ(p.err().find("not found"), std::string::npos) << p.err();
      EXPECT_EQ(p.err().find("Error"), std::string::npos) << p.err();
    }
  }
}

// However a command ends by itself, BlueZ is left as it found it: every discovery stopped by
// the client that started it (a lookup stops its own; stopping it again would end another
// scan's of the same process), and every link the command brought up closed, once. BlueZ's
// Disconnect ends a link for every client, so a link found up (another program holds it) stays
// up; `ble disconnect` is asked for exactly that, whoever holds the link.
TEST_F(BluezProgram, ACommandThatEndsByItselfLeavesNoDiscoveryAndNoLinkBehind) {
  struct Case {
    std::string why;
    std::vector<std::string> args;
    int status;
    std::size_t stops, connects, disconnects;  // one StartDiscovery each
    std::function<void()> arrange;
    bool found_up = false;  // another client's link, up with its services before the command
  };
  const auto refuse = [](const std::string& path, const std::string& iface, const std::string& method) {
    return [=] {
      mock_->add_method(path, iface, method, "", "",
                        "raise dbus.exceptions.DBusException('Operation failed', name='org.bluez.Error.Failed')");
    };
  };
  const auto with_characteristic = [] { mock_->add_characteristic(device_path, svc, chr, {0x48, 0x69}); };
  std::vector<Case> cases{
      {"scan to its end", {"ble", "scan", "--all", "--timeout", "1"}, 0, 1, 0, 0, {}},
      {"scan whose discovery BlueZ refuses", {"ble", "scan", "--timeout", "1"}, 1, 0, 0, 0,
       refuse(adapter_path, "org.bluez.Adapter1", "StartDiscovery")},
      {"connect", {"ble", "connect", device}, 0, 1, 1, 1, {}},
      {"info of a device without services", {"ble", "info", device}, 0, 1, 1, 1, {}},
      {"info of a device nobody hears", {"ble", "info", unheard, "--timeout", "1"}, 1, 1, 0, 0, {}},
      {"read", read_chr, 0, 1, 1, 1, with_characteristic},
      {"read of a service the device lacks", read_chr, 1, 1, 1, 1, {}},
      {"handshake with a device that has no handshake service", {"ble", "handshake", device, "--zero-key"}, 1, 1,
       1, 1, {}},
      {"dfu flash to a device without SMP", {"ble", "dfu", "flash", fw_image(), device}, 1, 1, 1, 1, {}},
      {"a session that looks for its adapter in Peripheral mode first",
       {"ble", "session", "--protocol", "legacy", "--device-id", "0a00ff0102030405", "--session-key",
        "0011223344556677", "--batch", empty_batch()},
       1, 1, 0, 0, {}},
  };
  // The same ends on a link found up: none of them is this process's to close.
  const std::vector<Case> found_up{
      {"connect, found up", {"ble", "connect", device}, 0, 1, 1, 0, {}, true},
      {"info, found up", {"ble", "info", device}, 0, 1, 1, 0, {}, true},
      {"read, found up", read_chr, 0, 1, 1, 0, with_characteristic, true},
      {"read of a service the device lacks, found up", read_chr, 1, 1, 1, 0, {}, true},
      {"handshake with a device that has no handshake service, found up", {"ble", "handshake", device, "--zero-key"},
       1, 1, 1, 0, {}, true},
      {"dfu flash to a device without SMP, found up", {"ble", "dfu", "flash", fw_image(), device}, 1, 1, 1, 0, {},
       true},
      {"disconnect, found up", {"ble", "disconnect", device}, 0, 1, 0, 1, {}, true},
  };
  cases.insert(cases.end(), found_up.begin(), found_up.end());
  for (auto& [what, args] : commands_for(device)) {
    cases.push_back({what + " whose Connect BlueZ refuses", args, 1, 1, 1, 0,
                     refuse(device_path, "org.bluez.Device1", "Connect")});
    cases.push_back({what + " whose Connect BlueZ refuses, found up", args, 1, 1, 1, 0,
                     refuse(device_path, "org.bluez.Device1", "Connect"), true});
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fresh_tree();
    if (c.found_up) link_found_up(*mock_, true);
    if (c.arrange) c.arrange();
    mock_->clear_calls(adapter_path);
    mock_->clear_calls(device_path);
    const auto r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const auto s = seen_by(*mock_);
    log_exit_row(c.why, s, r.status);
    EXPECT_EQ(s.start_discovery, 1u) << r.out << r.err;
    EXPECT_EQ(s.stop_discovery, c.stops);
    EXPECT_TRUE(s.every_discovery_stopped_by_its_client || c.stops == 0);
    EXPECT_EQ(s.connect, c.connects);
    EXPECT_EQ(s.disconnect, c.disconnects);
    EXPECT_EQ(mock_->property(device_path, "org.bluez.Device1", "Connected"), c.found_up && c.disconnects == 0);
  }
}

}  // namespace

}  // namespace ble_bluez_e2e_test
