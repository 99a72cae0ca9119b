// End-to-end: the `ble` commands as whole processes on the system stack's backend, against
// python-dbusmock's BlueZ (its `bluez5` template) on a private bus: a device BlueZ hears already
// is listed and found, and a link the command opened is closed when the command ends, whichever
// way it ends. One bus and one mock serve the suite.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include <zv/testkit/bluez_mock.hpp>
#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>

namespace ble_bluez_e2e_test {

namespace {

using zv::testkit::BluezMock;
using zv::testkit::ProgramResult;

const std::string device = "C0:FF:EE:00:00:01";
const std::string device_path = "/org/bluez/hci0/dev_C0_FF_EE_00_00_01";
const std::string svc = "8e3a1c00-0000-1000-8000-00805f9b34fb";
const std::string chr = "8e3a1c01-0000-1000-8000-00805f9b34fb";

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

  ProgramResult run(const std::vector<std::string>& args) {
    std::map<std::string, std::string> extra{
        {"NO_COLOR", "1"}, {"ZENTRAVOKE_BLE_NO_DAEMON", "1"}, {"DBUS_SYSTEM_BUS_ADDRESS", mock_->address()}};
    return zv::testkit::run_program(ZV_PROGRAM, args, zv::testkit::program_env(zv::testkit::test_home().path(), extra));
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
  mock_->clear_calls(device_path);
  auto r = run({"ble", "read", device, "--service", svc, "--char", chr});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("service " + svc + " not found"), std::string::npos) << r.err;
  EXPECT_EQ(mock_->calls(device_path), (std::vector<std::string>{"Connect", "Disconnect"}));
}

}  // namespace

}  // namespace ble_bluez_e2e_test
