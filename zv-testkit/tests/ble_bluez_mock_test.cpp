// The BlueZ backend and the central's scans and lookups against python-dbusmock's BlueZ
// (its `bluez5` template) on a private bus: discovery of what BlueZ knows already, the end of
// the discovery, the links the process leaves behind, and BlueZ or its adapter going away.
// One bus and one mock serve the whole suite; each test starts from an empty tree and a backend
// of its own, which loads the tree anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <zv/ble/central.hpp>
#include <zv/core/async.hpp>
#include <zv/platform/ble.hpp>
#include <zv/testkit/bluez_mock.hpp>
#include <zv/testkit/patience.hpp>

namespace ble_bluez_mock_test {

namespace c = zv::ble::central;
namespace pb = zv::platform::ble;
using zv::testkit::BluezMock;
using namespace std::chrono_literals;

namespace {

const std::string still = "C0:FF:EE:00:00:01";
const std::string still_path = "/org/bluez/hci0/dev_C0_FF_EE_00_00_01";
const std::string adapter_path = "/org/bluez/hci0";
constexpr auto device_iface = "org.bluez.Device1";
constexpr auto adapter_iface = "org.bluez.Adapter1";

std::size_t count(const std::vector<std::string>& calls, const std::string& name) {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
}

class BluezMockTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto m = BluezMock::start();
    if (!m) {
      why_missing_ = new std::string(m.error());
      return;
    }
    mock_ = m->release();
  }
  static void TearDownTestSuite() {
    delete mock_;
    mock_ = nullptr;
  }

  void SetUp() override {
    if (!mock_) GTEST_SKIP() << "python3-dbusmock's BlueZ cannot run here: " << *why_missing_;
    mock_->reset();
    mock_->add_adapter("hci0", "host");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", mock_->address().c_str(), 1);
  }
  void TearDown() override {
    // A test may leave the mock hung when an assertion fails half way.
    if (mock_) mock_->wake_service();
    adapter_.reset();
    backend_.reset();
  }

  // A backend made now loads BlueZ's tree as it stands (as a process started now would).
  std::shared_ptr<pb::Adapter> adapter() {
    if (!backend_) backend_ = pb::make_linux_ble_backend(io_.get_executor());
    if (!adapter_) adapter_ = run(c::first_adapter(backend_->central())).value();
    return adapter_;
  }

  // The adapter once the backend lists `device` under it: BlueZ's signals reach the backend on
  // a connection of its own, after the mock has answered the test.
  std::shared_ptr<pb::Adapter> adapter_listing(const std::string& device) {
    adapter_.reset();
    const bool listed = zv::testkit::eventually([&] {
      auto list = run(backend_->central()->adapters());
      if (!list || list->empty()) return false;
      auto p = run(list->front()->peripheral(device));
      if (p) adapter_ = list->front();
      return p.has_value();
    });
    if (!listed) throw std::runtime_error("the backend never listed " + device);
    return adapter_;
  }

  // Runs `op` on a thread of its own until BlueZ hangs in it, releases what the process holds as
  // it does before it ends (returning once what the release sent has had its own limit), wakes
  // BlueZ and gives `op`'s outcome; nothing when BlueZ never hung.
  template <class T>
  std::optional<T> released_while_hung(asio::awaitable<T> op) {
    std::optional<T> out;
    std::thread running([&] { out = run(std::move(op)); });
    const bool hung = mock_->wait_hung();
    if (hung) pb::release_linux_links(zv::testkit::hang_limit);
    mock_->wake_service();
    running.join();
    if (!hung) return std::nullopt;
    return out;
  }

  template <class T>
  T run(asio::awaitable<T> op) {
    auto out = zv::core::run_to_end_for(io_, std::move(op), zv::testkit::hang_limit);
    if (!out) throw std::runtime_error("the operation hung");
    return std::move(*out);
  }

  static BluezMock* mock_;
  static std::string* why_missing_;
  asio::io_context io_;
  std::shared_ptr<pb::BleBackend> backend_;
  std::shared_ptr<pb::Adapter> adapter_;
};

BluezMock* BluezMockTest::mock_ = nullptr;
std::string* BluezMockTest::why_missing_ = nullptr;

// A device that another client's discovery hears carries an RSSI in BlueZ's tree, and BlueZ
// says nothing more of it while it stays where it is.
TEST_F(BluezMockTest, ADeviceBlueZHearsAlreadyIsReportedAtOnce) {
  mock_->add_device("hci0", still, "Ondrel");
  auto a = adapter();
  auto found = run(c::wait_for_peripheral(a, "c0ffee000001", 10s));
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ((*found)->id(), still);

  const c::OnDevice first = [](const c::DiscoveredDevice&) { return true; };
  auto scanned = run(c::scan(a, std::nullopt, 10s, false, first));
  ASSERT_TRUE(scanned) << scanned.error().message();
  ASSERT_EQ(scanned->size(), 1u);
  EXPECT_EQ((*scanned)[0].id, still);
  EXPECT_EQ((*scanned)[0].name, "Ondrel");
  EXPECT_EQ((*scanned)[0].rssi, -79);
}

// A lookup's discovery ends with it, found or not, as a scan's does; two scans of one process
// share BlueZ's one discovery session of the client, which the last of them ends.
TEST_F(BluezMockTest, DiscoveryEndsWithTheLookupOrScanThatStartedIt) {
  mock_->add_device("hci0", still, "Ondrel");
  auto a = adapter();
  struct Case {
    const char* why;
    std::function<asio::awaitable<bool>(std::shared_ptr<pb::Adapter>)> lookup;
  };
  const Case cases[] = {
      {"a search by address that finds its device",
       [](std::shared_ptr<pb::Adapter> a) -> asio::awaitable<bool> {
         auto r = co_await c::wait_for_peripheral(a, still, 10s);
         co_return r.has_value();
       }},
      {"a search by name that finds nothing",
       [](std::shared_ptr<pb::Adapter> a) -> asio::awaitable<bool> {
         auto r = co_await c::wait_for_peripheral(a, "nobody", 50ms);
         co_return !r && r.error().kind == zv::ble::BleError::Kind::DeviceNotFound;
       }},
      {"a search by device id that finds nothing",
       [](std::shared_ptr<pb::Adapter> a) -> asio::awaitable<bool> {
         auto r = co_await c::find_peripheral(a, "0a00ff0102030405", 50ms);
         co_return r && !*r;
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    mock_->clear_calls(adapter_path);
    ASSERT_TRUE(run(k.lookup(a)));
    const auto calls = mock_->calls(adapter_path);
    EXPECT_EQ(count(calls, "StartDiscovery"), 1u);
    EXPECT_EQ(count(calls, "StopDiscovery"), 1u);
    EXPECT_EQ(calls.back(), "StopDiscovery");
  }

  mock_->clear_calls(adapter_path);
  ASSERT_TRUE(run(a->start_scan({})));
  ASSERT_TRUE(run(a->start_scan({})));
  ASSERT_TRUE(run(a->stop_scan()));
  EXPECT_EQ(count(mock_->calls(adapter_path), "StopDiscovery"), 0u) << "the other scan still runs";
  ASSERT_TRUE(run(a->stop_scan()));
  EXPECT_EQ(count(mock_->calls(adapter_path), "StopDiscovery"), 1u);
}

// The double plays BlueZ's bookkeeping that exit paths are checked against: discovery counted
// per client, and a link's Connected state as every later client reads it.
TEST_F(BluezMockTest, DiscoveryIsCountedPerClientAndLinksStayAsTheyWereLeft) {
  mock_->add_device("hci0", still, "Ondrel");
  auto ours = adapter();
  auto other_backend = pb::make_linux_ble_backend(io_.get_executor());
  auto theirs = run(c::first_adapter(other_backend->central())).value();
  mock_->clear_calls(adapter_path);
  ASSERT_TRUE(run(ours->start_scan({})));
  ASSERT_TRUE(run(theirs->start_scan({})));
  ASSERT_TRUE(run(ours->stop_scan()));
  EXPECT_TRUE(mock_->property(adapter_path, adapter_iface, "Discovering")) << "the other client still discovers";
  ASSERT_TRUE(run(theirs->stop_scan()));
  EXPECT_FALSE(mock_->property(adapter_path, adapter_iface, "Discovering"));
  const auto calls = mock_->calls_with_senders(adapter_path);
  std::vector<std::string> starters, stoppers;
  for (const auto& call : calls) {
    if (call.name == "StartDiscovery") starters.push_back(call.sender);
    if (call.name == "StopDiscovery") stoppers.push_back(call.sender);
  }
  ASSERT_EQ(starters.size(), 2u);
  EXPECT_FALSE(starters[0].empty());
  EXPECT_NE(starters[0], starters[1]) << "two clients, two unique names";
  EXPECT_EQ(stoppers, starters);

  auto p = run(ours->peripheral(still));
  ASSERT_TRUE(p) << p.error().text;
  ASSERT_TRUE(run((*p)->connect()));
  EXPECT_TRUE(mock_->property(still_path, device_iface, "Connected"));
  EXPECT_TRUE(mock_->property(still_path, device_iface, "ServicesResolved"));
  ASSERT_TRUE(run((*p)->disconnect()));
  EXPECT_FALSE(mock_->property(still_path, device_iface, "Connected"));
  EXPECT_EQ(mock_->calls(still_path), (std::vector<std::string>{"Connect", "Disconnect"}));
}

// BlueZ keeps an LE link up after its client has gone: the links this process opened and did
// not close are closed before it ends; a link someone else holds is left alone.
TEST_F(BluezMockTest, LinksThisProcessOpenedAreClosedBeforeItEnds) {
  const std::string closed_by_us = "C0:FF:EE:00:00:02";
  const std::string held_by_another = "C0:FF:EE:00:00:03";
  for (const auto& d : {still, closed_by_us, held_by_another}) mock_->add_device("hci0", d, "dev");
  const auto path_of = [](std::string address) {
    std::replace(address.begin(), address.end(), ':', '_');
    return adapter_path + "/dev_" + address;
  };
  mock_->update_property(path_of(held_by_another), device_iface, "Connected", true);
  auto a = adapter();
  for (const auto& d : {still, closed_by_us, held_by_another}) {
    SCOPED_TRACE(d);
    auto p = run(a->peripheral(d));
    ASSERT_TRUE(p) << p.error().text;
    auto connected = run((*p)->connect());
    ASSERT_TRUE(connected) << connected.error().text;
    if (d == closed_by_us) {
      ASSERT_TRUE(run((*p)->disconnect()));
    }
    mock_->clear_calls(path_of(d));
  }

  pb::release_linux_links(zv::testkit::hang_limit);
  EXPECT_EQ(mock_->calls(path_of(still)), std::vector<std::string>{"Disconnect"});
  EXPECT_EQ(mock_->calls(path_of(closed_by_us)), std::vector<std::string>{}) << "closed once already";
  EXPECT_EQ(mock_->calls(path_of(held_by_another)), std::vector<std::string>{}) << "not ours to close";
  pb::release_linux_links(zv::testkit::hang_limit);
  EXPECT_EQ(mock_->calls(path_of(still)), std::vector<std::string>{"Disconnect"}) << "closed once";
}

// A link whose Connect BlueZ answers only after the process began to end is still this
// process's to close: recorded after the release ran, it would outlive the process.
TEST_F(BluezMockTest, ALinkOnItsWayUpWhenTheProcessEndsIsClosed) {
  mock_->add_device("hci0", still, "Ondrel");
  auto p = run(adapter()->peripheral(still));
  ASSERT_TRUE(p) << p.error().text;
  mock_->hang_at(still_path, device_iface, "Connect", "self.connected = True\n");
  mock_->clear_calls(still_path);
  auto connected = released_while_hung((*p)->connect());
  ASSERT_TRUE(connected) << "the mock never received Connect";
  EXPECT_EQ(mock_->calls(still_path), (std::vector<std::string>{"Connect", "Disconnect"}));

  // Nor does a link come up once the links are released: nothing would close it.
  auto late = run((*p)->connect());
  EXPECT_FALSE(late);
  EXPECT_EQ(mock_->calls(still_path), (std::vector<std::string>{"Connect", "Disconnect"}));
}

// BlueZ keeps a client's discovery on after the client has gone, as it keeps a link up: a
// discovery this process started and left on is stopped before it ends, and so is one whose
// StartDiscovery BlueZ has yet to answer (BlueZ acts on it first); none starts after that.
TEST_F(BluezMockTest, DiscoveriesThisProcessLeftOnAreStoppedBeforeItEnds) {
  auto a = adapter();
  mock_->clear_calls(adapter_path);
  ASSERT_TRUE(run(a->start_scan({})));
  ASSERT_TRUE(mock_->property(adapter_path, adapter_iface, "Discovering"));
  pb::release_linux_links(zv::testkit::hang_limit);
  EXPECT_EQ(mock_->calls(adapter_path),
            (std::vector<std::string>{"SetDiscoveryFilter", "StartDiscovery", "StopDiscovery"}));
  EXPECT_FALSE(mock_->property(adapter_path, adapter_iface, "Discovering"));
  EXPECT_FALSE(run(a->start_scan({}))) << "a discovery started now would outlive the process";
  EXPECT_EQ(count(mock_->calls(adapter_path), "StartDiscovery"), 1u);

  // A start on its way when the process ends: BlueZ hung in it (the mock's StartDiscovery then
  // only answers), with a backend whose release waits a short while for a hung BlueZ.
  auto backend = pb::make_linux_ble_backend(io_.get_executor(), pb::BluezLimits{.disconnection = 200ms});
  auto starting = run(c::first_adapter(backend->central())).value();
  mock_->hang_at(adapter_path, adapter_iface, "StartDiscovery", "");
  mock_->clear_calls(adapter_path);
  auto started = released_while_hung(starting->start_scan({}));
  ASSERT_TRUE(started) << "the mock never received StartDiscovery";
  EXPECT_FALSE(*started) << "the release stopped it";
  EXPECT_EQ(mock_->calls(adapter_path),
            (std::vector<std::string>{"SetDiscoveryFilter", "StartDiscovery", "StopDiscovery"}));
}

// A backend whose last owner lets it go (a command that ended, stopped or not, before the
// release on the way out) closes its connection with a StopDiscovery for what BlueZ would keep
// on: a scan left on, and a StartDiscovery still on its way whose caller was stopped.
TEST_F(BluezMockTest, ABackendThatGoesStopsTheDiscoveriesItLeftOn) {
  const auto stopped_when_gone = [&](std::shared_ptr<pb::Adapter>& a, std::shared_ptr<pb::BleBackend>& backend) {
    a.reset();
    backend.reset();
    mock_->wake_service();
    const std::vector<std::string> expected{"SetDiscoveryFilter", "StartDiscovery", "StopDiscovery"};
    EXPECT_TRUE(zv::testkit::eventually([&] { return mock_->calls(adapter_path) == expected; }))
        << testing::PrintToString(mock_->calls(adapter_path));
    EXPECT_FALSE(mock_->property(adapter_path, adapter_iface, "Discovering"));
  };
  {
    SCOPED_TRACE("a scan left on");
    auto backend = pb::make_linux_ble_backend(io_.get_executor());
    auto a = run(c::first_adapter(backend->central())).value();
    mock_->clear_calls(adapter_path);
    ASSERT_TRUE(run(a->start_scan({})));
    stopped_when_gone(a, backend);
  }
  {
    SCOPED_TRACE("a start on its way, its caller stopped");
    auto backend = pb::make_linux_ble_backend(io_.get_executor());
    auto a = run(c::first_adapter(backend->central())).value();
    mock_->hang_at(adapter_path, adapter_iface, "StartDiscovery", "");
    mock_->clear_calls(adapter_path);
    asio::steady_timer stop(io_, asio::steady_timer::time_point::max());
    std::optional<bool> started;
    std::thread running([&] {
      started = run([&]() -> asio::awaitable<bool> {
        using namespace asio::experimental::awaitable_operators;
        auto r = co_await (a->start_scan({}) || stop.async_wait(zv::core::use_nothrow));
        co_return r.index() == 0;
      }());
    });
    const bool hung = mock_->wait_hung();
    asio::post(io_, [&] { stop.cancel(); });
    running.join();
    ASSERT_TRUE(hung) << "the mock never received StartDiscovery";
    EXPECT_EQ(started, false) << "stopped before BlueZ answered";
    stopped_when_gone(a, backend);
  }
}

// A BlueZ that leaves a Connect or a ReadValue unanswered fails it once its own limit has
// passed, with words that say so; the link layer's bound, which is the same, does not cut it
// short with a plain time-out, and a Connect is not sent again (a retry is for a device that did
// not connect, and a BlueZ that does not answer would cost the bound twice more). The Connect
// left unanswered is ended, so that no link comes up that nobody would close.
TEST_F(BluezMockTest, ABlueZThatDoesNotAnswerIsNamedAndNotAskedAgain) {
  // The production bounds are 20 s for both; the same bound for both here.
  constexpr auto bound = 2000ms;
  const c::Bounds bounds{.operation = bound, .disconnection = 200ms, .retry_pause = 50ms};
  const std::string svc = "8e3a1c00-0000-1000-8000-00805f9b34fb";
  const std::string chr = "8e3a1c01-0000-1000-8000-00805f9b34fb";
  mock_->add_device("hci0", still, "Ondrel");
  const auto char_path = mock_->add_characteristic(still_path, svc, chr, {0x48, 0x69});
  backend_ = pb::make_linux_ble_backend(io_.get_executor(), pb::BluezLimits{.air = bound, .disconnection = 200ms});
  auto p = run(adapter_listing(still)->peripheral(still)).value();

  struct Case {
    const char* why;
    std::function<void()> hang;
    std::function<asio::awaitable<zv::ble::BleResult<void>>()> ask;
    std::string message;
    std::string path;
    std::vector<std::string> calls;  // what BlueZ got, once woken
  };
  // BlueZ's Connect once it goes on: the link and its services come up.
  const std::string connect_late =
      "self.connected = True\n"
      "for name in ('Connected', 'ServicesResolved'):\n"
      "    self.props['org.bluez.Device1'][name] = dbus.Boolean(True, variant_level=1)\n"
      "self.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as', ['org.bluez.Device1', "
      "{'Connected': dbus.Boolean(True, variant_level=1), 'ServicesResolved': dbus.Boolean(True, variant_level=1)}, "
      "[]])\n";
  const Case cases[] = {
      {"ReadValue",
       [&] {
         ASSERT_TRUE(run(c::connect(p, bounds)));
         ASSERT_TRUE(run(c::discover_services(p, bounds)));
         mock_->hang_at(char_path, "org.bluez.GattCharacteristic1", "ReadValue", "ret = [dbus.Byte(0x48)]\n", "a{sv}",
                        "ay");
       },
       [&]() -> asio::awaitable<zv::ble::BleResult<void>> {
         auto characteristic =
             c::find_characteristic(*p, c::parse_uuid(svc).value(), c::parse_uuid(chr).value()).value();
         auto value = co_await c::read_characteristic(p, characteristic, bounds);
         if (!value) co_return std::unexpected(value.error());
         co_return zv::ble::BleResult<void>{};
       },
       "platform: the Bluetooth service (BlueZ) does not answer: no reply to ReadValue within 2 s",
       char_path,
       {"ReadValue"}},
      {"Connect",
       [&] {
         (void)run(c::disconnect(p, bounds));
         mock_->hang_at(still_path, device_iface, "Connect", connect_late);
       },
       [&]() -> asio::awaitable<zv::ble::BleResult<void>> { co_return co_await c::connect(p, bounds); },
       "platform: the Bluetooth service (BlueZ) does not answer: no reply to Connect within 2 s",
       still_path,
       {"Connect", "Disconnect"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    k.hang();
    mock_->clear_calls(k.path);
    const auto asked = std::chrono::steady_clock::now();
    auto r = run(k.ask());
    const auto took = std::chrono::steady_clock::now() - asked;
    mock_->wake_service();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), k.message);
    // Its own bound, and not the second attempt's, its disconnection and its pause after it.
    EXPECT_GE(took, bound);
    EXPECT_LT(took, bound * 3 / 2);
    EXPECT_EQ(mock_->calls(k.path), k.calls);
  }
  EXPECT_FALSE(mock_->property(still_path, device_iface, "Connected"))
      << "BlueZ's late link is ended, as it would have come up for nobody";
}

// BlueZ answers NotReady while the adapter is off; the user reads that, with BlueZ's words.
TEST_F(BluezMockTest, APoweredOffAdapterIsSaidToBeOff) {
  mock_->add_method(adapter_path, adapter_iface, "StartDiscovery", "", "",
                    "raise dbus.exceptions.DBusException('Resource Not Ready', name='org.bluez.Error.NotReady')");
  auto r = run(c::scan(adapter(), std::nullopt, 10s, false, std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "adapter error: start_scan: the Bluetooth adapter is off: org.bluez.Error.NotReady: Resource Not Ready");
}

// A scan whose adapter or whole stack goes away while it listens fails and says so, instead of
// printing what it heard until then as a whole scan; a long-lived backend then follows BlueZ's
// new tree once BlueZ is back.
TEST_F(BluezMockTest, AScanCutShortFailsAndTheTreeIsReloadedWhenBlueZReturns) {
  mock_->add_device("hci0", still, "Ondrel");
  auto a = adapter();
  const c::OnDevice remove_adapter = [](const c::DiscoveredDevice&) {
    mock_->remove_adapter("hci0");
    return false;
  };
  auto r = run(c::scan(a, std::nullopt, zv::testkit::hang_limit, false, remove_adapter));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "adapter error: the scan was cut short: the adapter is gone");

  // The template leaves the adapter's devices in place, as a crashing bluetoothd may.
  mock_->add_adapter("hci0", "host");
  a = adapter_listing(still);
  const c::OnDevice stop_bluez = [](const c::DiscoveredDevice&) {
    mock_->stop_service();
    return false;
  };
  r = run(c::scan(a, std::nullopt, zv::testkit::hang_limit, false, stop_bluez));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with(
      "adapter error: the scan was cut short: the Bluetooth service (BlueZ) does not answer: "
      "org.freedesktop.DBus.Error.ServiceUnknown"))
      << r.error().message();

  // bluetoothd starts again and knows another device.
  auto back = mock_->start_service();
  ASSERT_TRUE(back) << back.error();
  mock_->add_adapter("hci0", "host");
  const std::string other = "C0:FF:EE:00:00:09";
  mock_->add_device("hci0", other, "Other");
  a = adapter_listing(other);
  auto known = run(a->peripherals());
  ASSERT_TRUE(known) << known.error().text;
  ASSERT_EQ(known->size(), 1u) << "the device of the BlueZ that went is forgotten";
  EXPECT_EQ(known->front()->id(), other);
  auto found = run(c::wait_for_peripheral(a, other, 10s));
  ASSERT_TRUE(found) << found.error().message();
}

}  // namespace

}  // namespace ble_bluez_mock_test
