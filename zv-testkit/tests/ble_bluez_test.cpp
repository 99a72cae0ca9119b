// The BlueZ backend against the fake BlueZ on a private bus: the same D-Bus calls, signals and
// object trees as with the system's BlueZ, without a radio.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/core/async.hpp>
#include <zv/platform/ble.hpp>
#include <zv/testkit/fake_bluez.hpp>
#include <zv/testkit/patience.hpp>

namespace ble_bluez_test {

namespace k = zv::ble::constants;
namespace pb = zv::platform::ble;
namespace pw = zv::ble::peripheral_host;
using zv::core::Bytes;
using zv::core::Uuid;
using zv::testkit::FakeBluez;
using zv::testkit::FakeBluezDevice;
using namespace std::chrono_literals;

namespace {

// The two numbers are the halves of the UUID, so this one is 8e3a1c00-0000-1000-8000-00805f9b34fb.
// The characteristics below differ from it only in the last byte of the first group: 01 to read,
// 02 to write, 03 to notify.
const Uuid svc_uuid = Uuid::from_u64_pair(0x8e3a1c0000001000, 0x800000805f9b34fb);
const Uuid read_uuid = Uuid::from_u64_pair(0x8e3a1c0100001000, 0x800000805f9b34fb);
const Uuid write_uuid = Uuid::from_u64_pair(0x8e3a1c0200001000, 0x800000805f9b34fb);
const Uuid notify_uuid = Uuid::from_u64_pair(0x8e3a1c0300001000, 0x800000805f9b34fb);
const Uuid cccd_uuid = Uuid::from_u64_pair(0x0000290200001000, 0x800000805f9b34fb);
// Not part of gatt_device(), so a test can use it for a service outside the filter or a
// characteristic the device lacks.
const Uuid other_uuid = Uuid::from_u64_pair(0x0000180f00001000, 0x800000805f9b34fb);
const std::string addr = "C0:FF:EE:00:00:01";

// The tests rely on the order of the characteristics: index 0 is read, 1 is write, 2 is notify.
// Only the last has a descriptor. Errors, unresolved services and the known flag are left at their
// defaults for a test to change on its copy.
FakeBluezDevice gatt_device() {
  FakeBluezDevice d;
  d.address = addr;
  d.address_type = "random";
  d.name = "Ondrel";
  d.rssi = -48;
  d.manufacturer_data = {{0xFFFF, {0x01, 0x02, 0x03}}};
  d.uuids = {svc_uuid};
  d.services = {{svc_uuid,
                 {{read_uuid, {"read"}, {}, {0x09, 0x08}},
                  {write_uuid, {"write", "write-without-response"}, {}, {}},
                  {notify_uuid, {"notify"}, {cccd_uuid}, {}}}}};
  return d;
}

// Each test has a bus, a fake BlueZ and a backend of its own, so nothing a test adds or breaks
// reaches the next one. The bus address travels through the process environment, so two of these
// fixtures cannot live side by side in one process.
class BluezBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FakeBluez::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    start_fake({});
  }
  // Also called from a test body to replace the fake that SetUp() made; the old backend and fake
  // have to be reset first, in that order.
  void start_fake(FakeBluez::Options options) {
    auto f = FakeBluez::start(options);
    ASSERT_TRUE(f) << f.error();
    fake_ = std::move(*f);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", fake_->address().c_str(), 1);
    // Made once the environment names the private bus: a connection opened before that would go to
    // whatever address was set until then.
    backend_ = pb::make_linux_ble_backend(io_.get_executor());
  }
  void TearDown() override {
    // The backend goes first, while the bus it is connected to still exists.
    backend_.reset();
    fake_.reset();
  }

  // The awaitable is made inside the loop, which runs until it is done (bounded).
  template <class F>
  auto run(F make) {
    // The callable is a parameter of run(), so it and what it captures live until the operation
    // has ended. An empty result means that the 10 s ran out; the exception then fails the test
    // instead of leaving it hanging.
    auto out = zv::core::run_to_end_for(io_, make(), 10s);
    if (!out) throw std::runtime_error("the operation did not complete within 10 s");
    return std::move(*out);
  }

  std::shared_ptr<pb::Adapter> first_adapter() {
    auto central = backend_->central();
    auto list = run([&] { return central->adapters(); });
    // An error and an empty list both come back as null, so callers assert the pointer before they
    // use it.
    if (!list || list->empty()) return nullptr;
    return list->front();
  }

  // The handle of a device the stack knows from the start.
  std::shared_ptr<pb::Peripheral> known_device(FakeBluezDevice d) {
    // Sets the flag on its own copy, so callers can pass gatt_device() with only their changes.
    // The device must keep the address addr, which is what the lookups below ask for.
    d.known = true;
    fake_->add_device(std::move(d));
    auto adapter = first_adapter();
    if (!adapter) return nullptr;
    // The backend learns of the device from the stack's signal, which may still be on its way
    // when the same device was removed and added again just before.
    auto p = run([&] { return adapter->peripheral(addr); });
    // Up to 200 further lookups, 10 ms apart, so about 2 s of waiting before the device counts as
    // missing and the result is null.
    for (int tries = 0; !p && tries < 200; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      p = run([&] { return adapter->peripheral(addr); });
    }
    if (!p) return nullptr;
    return *p;
  }

  // Null only when the device was never listed. A failed connect or discovery is recorded as a
  // test failure, but the handle is still returned. The text after << is evaluated only on
  // failure, so error() is not asked of a success.
  std::shared_ptr<pb::Peripheral> connected_device() {
    auto peripheral = known_device(gatt_device());
    if (!peripheral) return nullptr;
    auto c = run([&] { return peripheral->connect(); });
    EXPECT_TRUE(c) << c.error().text;
    auto s = run([&] { return peripheral->discover_services(); });
    EXPECT_TRUE(s) << s.error().text;
    return peripheral;
  }

  // Declared first and so destroyed last: the backend holds this loop's executor.
  asio::io_context io_;
  std::unique_ptr<FakeBluez> fake_;
  std::shared_ptr<pb::BleBackend> backend_;
};

TEST_F(BluezBackendTest, ListsAdaptersInTheStacksOrder) {
  // The fake brings hci0 with it, so the added adapter has to come second. first_adapter() depends
  // on this order in the other tests.
  fake_->add_adapter("hci1", "00:1A:7D:DA:71:14");
  auto central = backend_->central();
  auto list = run([&] { return central->adapters(); });
  ASSERT_TRUE(list) << list.error().text;
  ASSERT_EQ(list->size(), 2u);
  auto first = (*list)[0];
  auto second = (*list)[1];
  EXPECT_EQ(run([&] { return first->adapter_info(); }).value(), "hci0 00:1A:7D:DA:71:13");
  EXPECT_EQ(run([&] { return second->adapter_info(); }).value(), "hci1 00:1A:7D:DA:71:14");
}

TEST_F(BluezBackendTest, ScanFiltersByServiceAndReportsAdvertisementData) {
  fake_->add_device(gatt_device());
  // Has a service other than the one scanned for, so the filter has something to keep out.
  FakeBluezDevice stranger;
  stranger.address = "C0:FF:EE:00:00:02";
  stranger.uuids = {other_uuid};
  fake_->add_device(stranger);

  auto adapter = first_adapter();
  ASSERT_TRUE(adapter);
  // The stream is taken before the scan starts; one taken afterwards could miss the first events.
  auto events = run([&] { return adapter->events(); });
  ASSERT_TRUE(events) << events.error().text;
  auto started = run([&] { return adapter->start_scan({svc_uuid}); });
  ASSERT_TRUE(started) << started.error().text;
  // The filter has to reach BlueZ itself, as UUID strings and limited to the LE transport.
  EXPECT_EQ(fake_->discovery_uuids(), std::vector<std::string>{svc_uuid.to_string()});
  EXPECT_EQ(fake_->discovery_transport(), "le");
  EXPECT_TRUE(fake_->discovering());

  // Discovery of the admitted device, then its manufacturer data and services.
  std::vector<pb::CentralEvent> seen;
  // State changes have no fixed place among the events and are skipped; the three others must come
  // in the order checked below. Each recv() has its own 10 s from run(), so a missing event fails
  // the test.
  while (seen.size() < 3) {
    auto e = run([&] { return events->recv(); });
    ASSERT_TRUE(e);
    if (e->kind == pb::CentralEvent::Kind::StateChanged) continue;
    seen.push_back(*e);
  }
  EXPECT_EQ(seen[0].kind, pb::CentralEvent::Kind::DeviceDiscovered);
  EXPECT_EQ(seen[0].id, addr);
  EXPECT_EQ(seen[1].kind, pb::CentralEvent::Kind::ManufacturerDataAdvertised);
  EXPECT_EQ(seen[1].manufacturer_data, (std::vector<std::pair<std::uint16_t, Bytes>>{{0xFFFF, {1, 2, 3}}}));
  EXPECT_EQ(seen[2].kind, pb::CentralEvent::Kind::ServicesAdvertised);
  EXPECT_EQ(seen[2].services, std::vector<Uuid>{svc_uuid});

  auto all = run([&] { return adapter->peripherals(); });
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u) << "the device outside the filter is not reported";
  auto peripheral = all->front();
  EXPECT_EQ(peripheral->id(), addr);
  auto props = run([&] { return peripheral->properties(); });
  ASSERT_TRUE(props) << props.error().text;
  // The bytes stand in the order in which the address is written: C0:FF:EE:00:00:01 begins with
  // 0xC0 and ends with 1.
  EXPECT_EQ(props->address, (std::array<std::uint8_t, 6>{0xC0, 0xFF, 0xEE, 0, 0, 1}));
  EXPECT_EQ(props->address_type, pb::AddressType::Random);
  EXPECT_EQ(props->local_name, "Ondrel");
  EXPECT_EQ(props->rssi, -48);
  EXPECT_EQ(props->services, std::vector<Uuid>{svc_uuid});

  // The id is matched whatever its case; an unknown one is an error.
  auto lower = run([&] { return adapter->peripheral("c0:ff:ee:00:00:01"); });
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->get(), peripheral.get()) << "one handle per device";
  // The stranger is present in the fake, but the filter kept it out, so the backend has no handle
  // for it either.
  EXPECT_FALSE(run([&] { return adapter->peripheral("C0:FF:EE:00:00:02"); }));

  ASSERT_TRUE(run([&] { return adapter->stop_scan(); }));
  EXPECT_FALSE(fake_->discovering());
}

TEST_F(BluezBackendTest, ConnectedDeviceServesDiscoveryReadsWritesAndNotifications) {
  auto p = connected_device();
  ASSERT_TRUE(p);
  EXPECT_TRUE(run([&] { return p->is_connected(); }).value());

  // What discovery must make of gatt_device(): BlueZ's flag strings become property bits, so
  // "write" and "write-without-response" give two bits joined in one value. Each characteristic
  // also names the service it belongs to.
  const std::vector<pb::Service> expected{
      {svc_uuid,
       true,
       {{read_uuid, svc_uuid, pb::prop_read, {}},
        {write_uuid, svc_uuid, pb::prop_write | pb::prop_write_without_response, {}},
        {notify_uuid, svc_uuid, pb::prop_notify, {cccd_uuid}}}}};
  // Fatal on a mismatch, since everything below takes its characteristics from the expected list
  // by index.
  ASSERT_EQ(p->services(), expected);
  const auto& chars = expected[0].characteristics;

  auto value = run([&] { return p->read(chars[0]); });
  ASSERT_TRUE(value) << value.error().text;
  EXPECT_EQ(*value, (Bytes{0x09, 0x08}));

  const Bytes with{1, 2}, without{3};
  ASSERT_TRUE(run([&] { return p->write(chars[1], with, pb::WriteType::WithResponse); }));
  ASSERT_TRUE(run([&] { return p->write(chars[1], without, pb::WriteType::WithoutResponse); }));
  // The fake records the type option of each WriteValue call: a write with response is sent as
  // "request", one without as "command". The values differ as well, so swapped calls would show.
  auto writes = fake_->writes(addr);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].value, with);
  EXPECT_EQ(writes[0].type, "request");
  EXPECT_EQ(writes[1].value, without);
  EXPECT_EQ(writes[1].type, "command");

  // The stream is taken before subscribing. Both notifications are sent before the first recv(),
  // so the stream has to hold them, in order and as separate values.
  auto stream = run([&] { return p->notifications(); });
  ASSERT_TRUE(stream);
  ASSERT_TRUE(run([&] { return p->subscribe(chars[2]); }));
  EXPECT_TRUE(fake_->notifying(addr, notify_uuid));
  fake_->notify(addr, notify_uuid, {0xA1});
  fake_->notify(addr, notify_uuid, {0xA2, 0xA3});
  for (const Bytes& want : {Bytes{0xA1}, Bytes{0xA2, 0xA3}}) {
    auto n = run([&] { return stream->recv(); });
    ASSERT_TRUE(n);
    EXPECT_EQ(n->characteristic, notify_uuid);
    EXPECT_EQ(n->value, want);
  }

  ASSERT_TRUE(run([&] { return p->unsubscribe(chars[2]); }));
  EXPECT_FALSE(fake_->notifying(addr, notify_uuid));

  // A characteristic the device does not have is refused without a call.
  pb::Characteristic missing{other_uuid, svc_uuid, pb::prop_read, {}};
  auto bad = run([&] { return p->read(missing); });
  ASSERT_FALSE(bad);
  // Only the hint is compared, so the rest of the message may change without breaking the test.
  EXPECT_NE(bad.error().text.find("discover services first"), std::string::npos);
}

TEST_F(BluezBackendTest, LinkLossEndsTheNotificationStream) {
  struct Case {
    std::string_view why;
    bool remove;
  };
  for (const Case c : {Case{"the link drops", false}, Case{"the device goes away", true}}) {
    SCOPED_TRACE(c.why);
    // Both rounds use the same address. known_device() repeats its lookup for this case, where the
    // signals of the previous round's removal may still be on their way.
    auto p = connected_device();
    ASSERT_TRUE(p);
    auto stream = run([&] { return p->notifications(); });
    ASSERT_TRUE(stream);
    // Service 0, characteristic 2 of gatt_device(), the one that notifies. It is copied, so it
    // does not depend on the list that services() returned.
    const auto notify_char = p->services().at(0).characteristics.at(2);
    ASSERT_TRUE(run([&] { return p->subscribe(notify_char); }));
    if (c.remove)
      fake_->remove_device(addr);
    else
      fake_->drop_link(addr);
    auto end = run([&] { return stream->recv(); });
    ASSERT_FALSE(end);
    // The stream has to end by itself with closed; a stream that merely fell silent would run into
    // the 10 s of run() and throw.
    EXPECT_EQ(end.error(), zv::core::ChannelError::closed);
    // Asked only while the device still exists; in the other round its object is gone from BlueZ's
    // tree.
    if (!c.remove) {
      EXPECT_FALSE(run([&] { return p->is_connected(); }).value());
      // A stream taken after the loss is over at once.
      auto late = run([&] { return p->notifications(); });
      ASSERT_TRUE(late);
      // try_recv() does not wait, so the stream must be closed already when it is handed out.
      EXPECT_EQ(late->try_recv().error(), zv::core::ChannelError::closed);
    }
    // Frees the address for the next round. In the round that removes the device it is already
    // gone by now.
    fake_->remove_device(addr);
  }
}

TEST_F(BluezBackendTest, ConnectFailureCarriesBlueZsError) {
  auto d = gatt_device();
  // Only the error's name is set. The message stays the fake's default, "connect failed", and the
  // backend joins the two as "name: message".
  d.connect_error = "org.bluez.Error.Failed";
  auto peripheral = known_device(d);
  ASSERT_TRUE(peripheral);
  auto r = run([&] { return peripheral->connect(); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "org.bluez.Error.Failed: connect failed");
  EXPECT_EQ(r.error().kind, pb::BleBackendError::Kind::Other);
  // After the failed connect there is no link, and discovery says so in the backend's own words.
  // Its kind is LinkLost, while the connect that failed was Other.
  auto s = run([&] { return peripheral->discover_services(); });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text, "not connected");
  EXPECT_EQ(s.error().kind, pb::BleBackendError::Kind::LinkLost);
}

// Callers branch on the kind: BlueZ's ways of saying the link is down are a lost link whatever
// their words, and its other failures are not, even when their words say "not connected".
TEST_F(BluezBackendTest, BlueZsLinkDownErrorsAreALostLink) {
  using Kind = pb::BleBackendError::Kind;
  // The last member has a default, so only the row that expects words ahead of BlueZ's has to give
  // it.
  struct Case {
    const char* why;
    std::string name, message;
    Kind kind;
    std::string before = {};  // what the backend says ahead of BlueZ's words
  };
  // Name and message decide together. "Not connected" is a lost link under Failed but not under
  // NotReady, and under Failed "profile not connected yet" is not one, so searching the message
  // for the words would be wrong.
  const Case cases[] = {
      {"BlueZ's own error for it", "org.bluez.Error.NotConnected", "Device link is down", Kind::LinkLost},
      {"the GATT client's plain failure", "org.bluez.Error.Failed", "Not connected", Kind::LinkLost},
      {"another failure", "org.bluez.Error.Failed", "connect failed", Kind::Other},
      {"another failure that says not connected", "org.bluez.Error.Failed", "profile not connected yet", Kind::Other},
      {"another error's name, which BlueZ gives while the adapter is off", "org.bluez.Error.NotReady", "Not connected",
       Kind::Other, "the Bluetooth adapter is off: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto d = gatt_device();
    d.connect_error = c.name;
    d.connect_error_message = c.message;
    auto peripheral = known_device(d);
    ASSERT_TRUE(peripheral);
    auto r = run([&] { return peripheral->connect(); });
    ASSERT_FALSE(r);
    // For the last row this is "the Bluetooth adapter is off: org.bluez.Error.NotReady: Not
    // connected"; for the others it starts with the error's name.
    EXPECT_EQ(r.error().text, c.before + c.name + ": " + c.message) << "BlueZ's text stays whole";
    EXPECT_EQ(r.error().kind, c.kind);
    // The next round adds the same address with another error, so this device has to go first.
    fake_->remove_device(addr);
  }
}

// A discovery that waits for BlueZ when the link ends fails as a lost link, in the words of what
// ended it.
TEST_F(BluezBackendTest, ADiscoveryCutShortByTheLinksEndIsALostLink) {
  // Runs the loop until `done` holds; the discovery keeps the loop busy, so run() would sit
  // out its whole bound.
  auto pump_until = [&](auto done) {
    // Runs one handler at a time, waiting at most 100 ms for it, so that the condition and the
    // deadline are looked at again. restart() is needed in each turn: a loop that has run out of
    // work stays stopped and would return at once.
    const auto deadline = std::chrono::steady_clock::now() + zv::testkit::hang_limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      io_.restart();
      io_.run_one_for(100ms);
    }
    // Asked once more, so a condition that came true in the last turn before the deadline still
    // counts.
    return done();
  };
  struct Case {
    const char* why;
    bool remove;
  };
  // The stack reports the link down before it removes a device, so both read the same.
  for (const Case c : {Case{"the link drops", false}, Case{"the device goes away", true}}) {
    SCOPED_TRACE(c.why);
    auto d = gatt_device();
    // Keeps discover_services() waiting after the connect, which gives the link time to end in the
    // middle of it.
    d.resolves_services = false;
    auto p = known_device(d);
    ASSERT_TRUE(p);
    ASSERT_TRUE(run([&] { return p->connect(); }));
    // Empty means still running; a value, be it success or error, means finished. The handlers
    // below fill these in while the loop runs.
    std::optional<pb::BackendResult<void>> discovered;
    std::optional<pb::BackendResult<bool>> connected;
    asio::co_spawn(io_, p->discover_services(), [&](std::exception_ptr, pb::BackendResult<void> r) { discovered = r; });
    // Jobs run on the bus thread in order: once this answers, the discovery waits there.
    asio::co_spawn(io_, p->is_connected(), [&](std::exception_ptr, pb::BackendResult<bool> r) { connected = r; });
    ASSERT_TRUE(pump_until([&] { return connected.has_value(); }));
    ASSERT_TRUE(connected->value());
    // Makes sure that the discovery is still pending, or the loss below would not interrupt
    // anything.
    ASSERT_FALSE(discovered);
    if (c.remove)
      fake_->remove_device(addr);
    else
      fake_->drop_link(addr);
    ASSERT_TRUE(pump_until([&] { return discovered.has_value(); })) << "the discovery still waits";
    // The outer optional is known to be filled here; this looks at the result inside it, which has
    // to be an error.
    ASSERT_FALSE(*discovered);
    EXPECT_EQ(discovered->error().text, "the link was lost");
    EXPECT_EQ(discovered->error().kind, pb::BleBackendError::Kind::LinkLost);
    if (!c.remove) fake_->remove_device(addr);
  }
}

// Nothing bounds the backend's waits; the caller's timeout abandons one, and the backend stays
// usable and answers the discovery once BlueZ completes it.
TEST_F(BluezBackendTest, AbandonedWaitLeavesTheBackendUsable) {
  auto d = gatt_device();
  d.known = true;
  // Discovery can then end only by the caller's timeout or with the link.
  d.resolves_services = false;
  fake_->add_device(d);
  auto adapter = first_adapter();
  ASSERT_TRUE(adapter);
  auto p = run([&] { return adapter->peripheral(addr); });
  ASSERT_TRUE(p);
  auto peripheral = *p;
  ASSERT_TRUE(run([&] { return peripheral->connect(); }));
  const pb::BleBackendError timed_out{"timed out"};
  // The timeout, not the backend, ends this wait. The error that comes back must be the caller's
  // own, unchanged, and the link must still be up afterwards.
  auto r = run([&] { return zv::core::with_timeout(peripheral->discover_services(), 50ms, timed_out); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), timed_out);
  EXPECT_TRUE(run([&] { return peripheral->is_connected(); }).value());
  // The link goes while discovery is awaited: the wait ends with the reason.
  auto waiting = [&]() -> asio::awaitable<pb::BackendResult<void>> {
    co_return co_await peripheral->discover_services();
  };
  std::optional<pb::BackendResult<void>> out;
  asio::co_spawn(
      io_, [&]() -> asio::awaitable<void> { out.emplace(co_await waiting()); }, asio::detached);
  // Gives the second discovery 100 ms to reach the backend and wait there, so the link drops under
  // a pending call. The loop is restarted for the next run_for() in case it ran out of work.
  io_.run_for(100ms);
  io_.restart();
  EXPECT_FALSE(out);
  fake_->drop_link(addr);
  // The 5 s are an upper bound: run_for() returns earlier once the loop has no work left.
  io_.run_for(5s);
  ASSERT_TRUE(out);
  ASSERT_FALSE(*out);
  EXPECT_EQ(out->error().text, "the link was lost");
}

TEST_F(BluezBackendTest, GattServerPublishesAdvertisesAndServesTheRemoteCentral) {
  // Differs from the published service's UUID, so a mix-up between what is advertised and what is
  // served would show.
  const Uuid adv_uuid = Uuid::from_u64_pair(0x1234567800001000, 0x800000805f9b34fb);
  // The handlers may run on the backend's bus thread while the test looks at the lists, so both
  // sides take this lock. The handlers refer to locals of the test, so the server is stopped
  // before the test ends.
  std::mutex m;
  std::vector<std::pair<Uuid, Bytes>> written;
  std::vector<std::pair<Uuid, bool>> subscriptions;
  pb::GattServerHandlers handlers;
  handlers.on_write = [&](const Uuid& u, Bytes v) {
    std::lock_guard lk(m);
    written.emplace_back(u, std::move(v));
  };
  handlers.on_subscription = [&](const Uuid& u, bool on) {
    std::lock_guard lk(m);
    subscriptions.emplace_back(u, on);
  };
  auto server = backend_->gatt_server();
  pb::LocalService service{
      svc_uuid, {{write_uuid, pb::prop_write | pb::prop_write_without_response}, {notify_uuid, pb::prop_notify}}};
  auto pub = run([&] { return server->publish(service, handlers); });
  ASSERT_TRUE(pub) << pub.error().text;
  EXPECT_EQ(fake_->application_service(), svc_uuid);
  auto app = fake_->application();
  ASSERT_EQ(app.size(), 2u);
  EXPECT_EQ(app[0].uuid, write_uuid);
  // The properties are given as bits, which have no order; the order of the strings is the
  // backend's, and the comparison is exact.
  EXPECT_EQ(app[0].flags, (std::vector<std::string>{"write-without-response", "write"}));
  EXPECT_EQ(app[1].flags, std::vector<std::string>{"notify"});

  pb::AdvertisementData adv{adv_uuid, "Zentravoke", {{0xFFFF, {0x0A, 0x0B}}}};
  ASSERT_TRUE(run([&] { return server->start_advertising(adv); }));
  auto seen = fake_->advertisement();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->type, "peripheral");
  EXPECT_EQ(seen->service_uuids, std::vector<std::string>{adv_uuid.to_string()});
  EXPECT_EQ(seen->local_name, "Zentravoke");
  EXPECT_EQ(seen->manufacturer_data, (std::vector<std::pair<std::uint16_t, Bytes>>{{0xFFFF, {0x0A, 0x0B}}}));

  // Notifying before anyone subscribed succeeds and reaches nobody.
  // (Values are named: the span must outlive the awaitable.)
  const Bytes early{0x00}, ack{0x85, 0x01, 0x00}, one{0x01};
  ASSERT_TRUE(run([&] { return server->notify(notify_uuid, early); }));

  ASSERT_TRUE(fake_->remote_write(write_uuid, {0x05, 0x01, 0x00}, "request"));
  // An empty value is a write like any other and has to reach the handler as empty bytes.
  ASSERT_TRUE(fake_->remote_write(write_uuid, {}, "command"));
  // The characteristic has no write property. The refusal must also keep the write from the
  // handler, which is why the list below has two entries and not three.
  auto refused = fake_->remote_write(notify_uuid, {0x01}, "request");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("org.bluez.Error.NotPermitted")) << refused.error();
  ASSERT_TRUE(fake_->remote_subscribe(notify_uuid, true));
  {
    // Read without waiting: by the time a remote call has returned, its handler must have run. The
    // lock is held for this block only, as the handler of a later subscription needs it.
    std::lock_guard lk(m);
    EXPECT_EQ(written, (std::vector<std::pair<Uuid, Bytes>>{{write_uuid, {0x05, 0x01, 0x00}}, {write_uuid, {}}}));
    EXPECT_EQ(subscriptions, (std::vector<std::pair<Uuid, bool>>{{notify_uuid, true}}));
  }

  ASSERT_TRUE(run([&] { return server->notify(notify_uuid, ack); }));
  // Exactly one notification, the one sent after the subscription: this also proves that the early
  // 0x00 reached nobody.
  auto got = fake_->wait_notifications(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (std::pair<Uuid, Bytes>{notify_uuid, {0x85, 0x01, 0x00}}));

  ASSERT_TRUE(fake_->remote_subscribe(notify_uuid, false));
  {
    std::lock_guard lk(m);
    EXPECT_EQ(subscriptions.back(), (std::pair<Uuid, bool>{notify_uuid, false}));
  }
  // A characteristic that was not published is an error, unlike a published one without
  // subscribers, where notify() succeeded above.
  auto unknown = run([&] { return server->notify(other_uuid, one); });
  EXPECT_FALSE(unknown);

  ASSERT_TRUE(run([&] { return server->stop_advertising(); }));
  EXPECT_FALSE(fake_->advertisement());
  // run() returns a value, so stop() is wrapped in a coroutine that gives a bool. The server is
  // passed as a parameter, which the coroutine keeps; a capture would sit in the temporary lambda,
  // gone before the coroutine runs.
  run([&] {
    return [](std::shared_ptr<pb::GattServer> s) -> asio::awaitable<bool> {
      co_await s->stop();
      co_return true;
    }(server);
  });
  EXPECT_FALSE(fake_->application_service()) << "stop withdraws the application";
}

// A remote central's ReadValue reaches the read handler of a readable characteristic; one that
// is not readable, or whose handler fails, is refused with BlueZ's error names.
TEST_F(BluezBackendTest, GattServerAnswersTheRemoteCentralsReads) {
  pb::GattServerHandlers handlers;
  std::vector<Uuid> asked;
  handlers.on_read = [&](const Uuid& u) -> Bytes {
    asked.push_back(u);
    // Thrown inside the handler to see that the exception becomes a D-Bus error for the reader and
    // does not escape from the backend.
    if (u == other_uuid) throw std::runtime_error("the value is gone");
    return {0x57, 0x01};
  };
  auto server = backend_->gatt_server();
  // One characteristic for each outcome: a value, a refusal for the missing read property, and a
  // handler that fails.
  pb::LocalService service{svc_uuid,
                           {{read_uuid, pb::prop_read}, {notify_uuid, pb::prop_notify}, {other_uuid, pb::prop_read}}};
  auto pub = run([&] { return server->publish(service, handlers); });
  ASSERT_TRUE(pub) << pub.error().text;

  auto value = fake_->remote_read(read_uuid);
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(*value, (Bytes{0x57, 0x01}));
  struct C {
    const char* why;
    Uuid characteristic;
    std::string error;
  };
  // The refusal comes from the properties and the failure from the handler, so the two need
  // different error names. Only the start of each error is compared, which leaves its message
  // free.
  const C refused[] = {
      {"not readable", notify_uuid, "org.bluez.Error.NotPermitted"},
      {"the handler fails", other_uuid, "org.bluez.Error.Failed"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.why);
    auto r = fake_->remote_read(c.characteristic);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
  }
  EXPECT_EQ(asked, (std::vector<Uuid>{read_uuid, other_uuid})) << "a refused read never asks the handler";
  run([&] {
    return [](std::shared_ptr<pb::GattServer> s) -> asio::awaitable<bool> {
      co_await s->stop();
      co_return true;
    }(server);
  });
}

// The host peripheral of the link layer on this backend: the adapter's REBOOT_REQ, written as a
// remote central would, is answered by the automatic REBOOT_ACK on INFO_TX.
TEST_F(BluezBackendTest, HostPeripheralAnswersARebootRequestThroughBlueZ) {
  ::setenv("ZENTRAVOKE_BLE_LOG", "0", 1);
  pw::PeripheralConfig cfg{.local_name = "host", .session_key = {1, 2, 3, 4, 5, 6, 7, 8}};
  auto server = backend_->gatt_server();
  // Starting the peripheral both publishes the service and advertises it, which the next checks
  // look at from BlueZ's side.
  auto handle = run([&] { return pw::start_peripheral(cfg, server, io_.get_executor()); });
  ASSERT_TRUE(handle) << handle.error().message();
  ASSERT_TRUE(fake_->advertisement());
  // The advertised UUID is derived from the configuration, while the published service has the
  // fixed one from the constants.
  EXPECT_EQ(fake_->advertisement()->service_uuids,
            std::vector<std::string>{zv::ble::peripheral::advertised_uuid(cfg).to_string()});
  EXPECT_EQ(fake_->application_service(), k::peripheral_service_uuid());

  // The acknowledgement is sent as a notification, and without a subscriber it would reach nobody.
  ASSERT_TRUE(fake_->remote_subscribe(k::info_tx_char_uuid(), true));
  EXPECT_TRUE(handle->is_subscribed(k::info_tx_char_uuid()));
  // Taken before the request is written, so that the request's frame is not missed.
  auto frames = handle->subscribe_info_rx();
  ASSERT_TRUE(fake_->remote_write(k::info_rx_char_uuid(), {0x05, 0x01, 0x00}, "request"));
  io_.run_for(5s);  // the acknowledgement is a task of the runtime
  io_.restart();
  auto got = fake_->wait_notifications(1);
  ASSERT_EQ(got.size(), 1u);
  // The answer to 05 01 00 is 85 01 00: the first byte with 0x80 added, the other two unchanged.
  EXPECT_EQ(got[0], (std::pair<Uuid, Bytes>{k::info_tx_char_uuid(), {0x85, 0x01, 0x00}}));
  // The automatic answer does not use up the request; whoever listens for incoming frames still
  // gets it as it was written.
  auto frame = frames.try_recv();
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, (Bytes{0x05, 0x01, 0x00}));

  // The handle is moved in and must not be used afterwards. Stopping has to withdraw the
  // advertisement and the service alike.
  auto stopped = run([&] { return pw::stop_peripheral(std::move(*handle)); });
  EXPECT_TRUE(stopped) << stopped.error().message();
  EXPECT_FALSE(fake_->advertisement());
  EXPECT_FALSE(fake_->application_service());
}

TEST_F(BluezBackendTest, BusWithoutBlueZFailsAtOnce) {
  // SetUp() has already started a fake that owns BlueZ's name. It is replaced by a bus on which
  // nobody claims that name, so calls are answered by the bus itself with ServiceUnknown.
  backend_.reset();
  fake_.reset();
  start_fake({.claim_name = false});
  auto central = backend_->central();
  auto list = run([&] { return central->adapters(); });
  ASSERT_FALSE(list);
  EXPECT_TRUE(
      list.error().text.starts_with("the Bluetooth service (BlueZ) does not answer: "
                                    "org.freedesktop.DBus.Error.ServiceUnknown"))
      << list.error().text;
  // The server side makes its own calls to BlueZ, so it is checked as well as the central's.
  auto server = backend_->gatt_server();
  pb::LocalService service{svc_uuid, {{notify_uuid, pb::prop_notify}}};
  EXPECT_FALSE(run([&] { return server->publish(service, {}); }));
}

// No bus at all: every operation fails with the reason instead of waiting.
TEST(BluezBackendNoBus, FailsAtOnceWhenTheSystemBusIsAbsent) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zentravoke-test-bus", 1);
  asio::io_context io;
  auto backend = pb::make_linux_ble_backend(io.get_executor());
  // The optionals tell a hang from a failure: one that is still empty after the loop has run means
  // that its operation never came back.
  std::optional<pb::BackendResult<std::vector<std::shared_ptr<pb::Adapter>>>> list;
  std::optional<pb::BackendResult<void>> pub;
  auto central = backend->central();
  auto server = backend->gatt_server();
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        list.emplace(co_await central->adapters());
        // Both are named locals of the coroutine, so they live until publish() has finished.
        pb::LocalService service{svc_uuid, {}};
        pb::GattServerHandlers none;
        pub.emplace(co_await server->publish(service, none));
      },
      asio::detached);
  io.run_for(10s);
  ASSERT_TRUE(list && pub) << "an operation hung";
  ASSERT_FALSE(*list);
  // The reason is the system's text for a path that does not exist, since the address above names
  // a socket in a missing directory.
  EXPECT_EQ(list->error().text, "cannot reach the system D-Bus: No such file or directory");
  ASSERT_FALSE(*pub);
  EXPECT_EQ(pub->error().text, "cannot reach the system D-Bus: No such file or directory");
}

// sd-bus is opened by the first operation on the bus. Without libsystemd the backend fails
// at once and says why. Checked in a fresh process (a re-executed copy of this program), where
// libsystemd has not been opened yet.
TEST(BluezBackendNoBus, FailsAtOnceWithoutLibsystemd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child, so its environment change does not touch the other tests. A
  // hang or an unexpected success exits with 0 and fails the expectation; only a reported error
  // exits with 1, and its text is matched on stderr.
  EXPECT_EXIT(
      {
        ::setenv("ZENTRAVOKE_UNLOADABLE_LIBRARIES", "libsystemd", 1);
        asio::io_context io;
        auto backend = pb::make_linux_ble_backend(io.get_executor());
        std::optional<pb::BackendResult<std::vector<std::shared_ptr<pb::Adapter>>>> list;
        auto central = backend->central();
        asio::co_spawn(
            io, [&]() -> asio::awaitable<void> { list.emplace(co_await central->adapters()); }, asio::detached);
        io.run_for(10s);
        if (!list || *list) std::exit(0);
        std::fprintf(stderr, "%s\n", list->error().text.c_str());
        std::exit(1);
      },
      ::testing::ExitedWithCode(1), "cannot reach the system D-Bus: cannot load libsystemd");
}

}  // namespace

}  // namespace ble_bluez_test
