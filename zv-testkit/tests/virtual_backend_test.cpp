// The `virtual` Bluetooth backend against the virtual adapter server over a real Unix socket:
// the server runs the in-process fake on its own thread, the client the link layer's view.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/dfu.hpp>
#include <zv/core/async.hpp>
#include <zv/platform/ble_virtual.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>
#include <zv/testkit/virtual_ble_server.hpp>

namespace virtual_backend_test {

namespace pb = zv::platform::ble;
namespace k = zv::ble::constants;
namespace dfu = zv::ble::dfu;
namespace tk = zv::testkit;
using zv::core::Bytes;
using namespace std::chrono_literals;

namespace {

// Nothing the tests of this program log reaches the real home folder.
const auto& home = zv::testkit::test_home();

// The process id keeps two runs of the tests apart, and each test passes a name of its own. Names
// stay short because the path has to fit into the fixed-size path field of a Unix socket address.
std::string socket_path(const std::string& name) {
  return (home.path() / (name + "-" + std::to_string(::getpid()) + ".sock")).string();
}

using zv::core::run_to_end;

// The adapter's side: the fake with the virtual adapters, served from a thread of its own.
struct ServerSide {
  // Declared first so that it is destroyed last: the fake and the server below are both built on
  // its executor.
  asio::io_context io;
  std::shared_ptr<tk::FakeBle> ble = std::make_shared<tk::FakeBle>(io.get_executor());
  std::shared_ptr<tk::VirtualAdapter> adapter = std::make_shared<tk::VirtualAdapter>();
  std::shared_ptr<tk::VirtualDfuAdapter> dfu_adapter = std::make_shared<tk::VirtualDfuAdapter>();
  // Optional so that it can be built after the devices are added and ended in the destructor while
  // the loop's thread still runs.
  std::optional<tk::VirtualBleServer> server;
  // Keeps io.run() from returning whenever the server has nothing to do, for example before the
  // first client connects.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread;

  // The faults in `hanging` go only to the third device, which is added here and not kept as a
  // member; the two named adapters are added without faults. Whatever the caller passes,
  // connect_hangs is overwritten with 1.
  explicit ServerSide(const std::string& path, tk::FakePeripheralFaults hanging = {}) {
    ble->add_device(adapter);
    ble->add_device(dfu_adapter);
    auto stuck = std::make_shared<tk::VirtualDfuAdapter>("C0:FF:EE:00:00:57");
    hanging.connect_hangs = 1;
    ble->add_device(stuck, hanging);
    server.emplace(io.get_executor(), ble, path);
    // Started last, so the devices and the server are in place before the loop runs anything. From
    // here on, code that acts on the fake from a test goes through on_server where it must not run
    // beside the loop.
    thread = std::thread([this] { io.run(); });
  }
  // The order matters: the wait needs the loop's thread alive, so the loop is stopped only after
  // it.
  ~ServerSide() {
    // Clients are torn down on the server's thread; only then may it stop.
    server->stop();
    server->wait_until_gone(5s);
    server.reset();
    work.reset();
    // Ends run() even if something is still outstanding, such as a connection attempt that hangs.
    // The join then has to follow, as destroying a thread that is still joinable terminates the
    // program.
    io.stop();
    thread.join();
  }
  // Runs `fn` on the server's thread and waits for it.
  template <class F>
  auto on_server(F fn) {
    // The packaged task carries the result of `fn`, or an exception it throws, back to the calling
    // thread through the future.
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    // Capturing the local task by reference works because get() below does not return before the
    // task has run. For the same reason this must not be called from the server's own thread: it
    // would wait for itself.
    asio::post(io, [&task] { task(); });
    return result.get();
  }
};

// One program's view of the adapter. Its io_context has no thread, so coroutines on it move only
// while a test drives it through run_to_end, poll or run_one.
struct Client {
  asio::io_context io;
  std::shared_ptr<pb::BleBackend> backend;
  explicit Client(const std::string& path) : backend(pb::make_virtual_ble_backend(path)) {}

  // Asks for the list anew on each call and takes the first entry. A failed request and an empty
  // list both throw, since the fatal gtest assertions cannot be used in a function that returns a
  // value.
  std::shared_ptr<pb::Adapter> adapter() {
    auto central = backend->central();
    auto list = run_to_end(io, central->adapters());
    if (!list || list->empty()) throw std::runtime_error("no adapter");
    return list->front();
  }
  // Finds the device by id without scanning or connecting; an unknown id ends in an exception that
  // carries the backend's error text.
  std::shared_ptr<pb::Peripheral> peripheral(const std::string& id) {
    auto a = adapter();
    auto p = run_to_end(io, a->peripheral(id));
    if (!p) throw std::runtime_error(p.error().text);
    return *p;
  }
};

// Opens the event stream before it starts the scan, so that the first discovery cannot slip past.
// A failure at any step returns the events gathered so far, fewer than two, which the caller
// notices by the size. The adapter is taken by value so that the coroutine keeps it alive.
asio::awaitable<std::vector<pb::CentralEvent>> scan_two(std::shared_ptr<pb::Adapter> a) {
  std::vector<pb::CentralEvent> out;
  auto events = co_await a->events();
  if (!events) co_return out;
  std::vector<zv::core::Uuid> filter{k::handshake_service_uuid()};
  auto started = co_await a->start_scan(std::move(filter));
  if (!started) co_return out;
  // Stops at two because the one matching device gives two events, its discovery and its
  // manufacturer data; waiting for a third could last forever.
  for (int i = 0; i < 2; ++i) {
    auto e = co_await events->recv();
    if (!e) break;
    out.push_back(std::move(*e));
  }
  co_return out;
}

}  // namespace

TEST(VirtualBackend, AdapterScanAndPeripheralHandles) {
  const auto path = socket_path("scan");
  ServerSide server(path);
  // Declared after the server and so destroyed before it: by the time the server's destructor
  // waits for its clients, this one has already been torn down.
  Client client(path);
  auto a = client.adapter();
  auto info = run_to_end(client.io, a->adapter_info());
  ASSERT_TRUE(info) << info.error().text;
  EXPECT_EQ(*info, "fake0");

  // The filter reaches the fake: only the adapter in its usual mode advertises the service.
  auto events = run_to_end(client.io, scan_two(a));
  // Fatal on purpose, as the lines below index the events. If the filter were lost on the way,
  // events of the firmware-update adapters could turn up here.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, pb::CentralEvent::Kind::DeviceDiscovered);
  EXPECT_EQ(events[0].id, server.adapter->id());
  EXPECT_EQ(events[1].kind, pb::CentralEvent::Kind::ManufacturerDataAdvertised);
  EXPECT_EQ(events[1].manufacturer_data, server.adapter->advertisement().manufacturer_data);

  auto p = run_to_end(client.io, a->peripheral(server.adapter->id()));
  ASSERT_TRUE(p) << p.error().text;
  auto props = run_to_end(client.io, (*p)->properties());
  ASSERT_TRUE(props);
  const auto expected = server.adapter->advertisement();
  EXPECT_EQ(props->local_name, expected.local_name);
  EXPECT_EQ(props->manufacturer_data, expected.manufacturer_data);
  EXPECT_EQ(props->services, expected.services);

  auto all = run_to_end(client.io, a->peripherals());
  ASSERT_TRUE(all);
  // Three devices: the two named adapters and the hanging one that ServerSide adds.
  ASSERT_EQ(all->size(), 3u);
  // Compares the pointers, not the contents. Index 0 relies on the list keeping the order in which
  // ServerSide added the devices.
  EXPECT_EQ((*all)[0].get(), p->get()) << "one handle per device, whichever way it was found";

  auto unknown = run_to_end(client.io, a->peripheral("nope"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text, "unknown peripheral nope");
  EXPECT_EQ(unknown.error().kind, pb::BleBackendError::Kind::Other);
}

TEST(VirtualBackend, GattClientOperationsAndNotifications) {
  const auto path = socket_path("gatt");
  ServerSide server(path);
  Client client(path);
  auto p = client.peripheral(server.adapter->id());
  EXPECT_FALSE(*run_to_end(client.io, p->is_connected()));
  // Asked before connect() on purpose: the refusal has to come back with both its text and its
  // kind, so that a caller can tell a missing link from other errors.
  auto refused = run_to_end(client.io, p->discover_services());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "not connected");
  EXPECT_EQ(refused.error().kind, pb::BleBackendError::Kind::LinkLost) << "the kind travels with the refusal";

  ASSERT_TRUE(run_to_end(client.io, p->connect()));
  EXPECT_TRUE(*run_to_end(client.io, p->is_connected()));
  ASSERT_TRUE(run_to_end(client.io, p->discover_services()));
  // services() is a plain call that awaits nothing, so the discovery has to be finished before it.
  EXPECT_EQ(p->services(), server.adapter->gatt_services());
  const auto device_id = pb::Characteristic{k::device_id_char_uuid(), k::handshake_service_uuid(), pb::prop_read, {}};
  auto id = run_to_end(client.io, p->read(device_id));
  ASSERT_TRUE(id) << id.error().text;
  EXPECT_EQ(*id, Bytes({0x0a, 0x00, 0xff, 0x01, 0x02, 0x03, 0x04, 0x05}));

  // The firmware-update adapter answers an echo request by notification.
  auto d = client.peripheral(server.dfu_adapter->id());
  ASSERT_TRUE(run_to_end(client.io, d->connect()));
  ASSERT_TRUE(run_to_end(client.io, d->discover_services()));
  const auto smp = d->services().at(0).characteristics.at(0);
  auto no_read = run_to_end(client.io, d->read(smp));
  ASSERT_FALSE(no_read);
  EXPECT_EQ(no_read.error().text, "read not permitted");
  // The subscription and the stream are both set up before the write below, so the reply cannot
  // arrive with nobody listening.
  ASSERT_TRUE(run_to_end(client.io, d->subscribe(smp)));
  auto stream = run_to_end(client.io, d->notifications());
  ASSERT_TRUE(stream);
  const dfu::SmpRequestBody body{{"d", zv::core::cbor::CborValue::text("hi")}};
  // The third argument is the sequence number: the 9 given here is expected back as reply->seq.
  // The text \"hi\" goes out under \"d\" and returns under \"r\".
  const auto frame = *dfu::build_smp_frame(2, 0, 9, 0, body);
  ASSERT_TRUE(run_to_end(client.io, d->write(smp, frame, pb::WriteType::WithoutResponse)));
  auto n = run_to_end(client.io, stream->recv());
  ASSERT_TRUE(n);
  EXPECT_EQ(n->characteristic, smp.uuid);
  auto reply = dfu::parse_smp_frame(n->value);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->seq, 9);
  EXPECT_EQ(reply->body.at("r"), zv::core::cbor::CborValue::text("hi"));

  // Disconnecting is link loss for the stream.
  ASSERT_TRUE(run_to_end(client.io, d->disconnect()));
  // The one notification was taken above, so the next thing the stream can report is its end.
  auto end = run_to_end(client.io, stream->recv());
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), zv::core::ChannelError::closed);
  EXPECT_FALSE(*run_to_end(client.io, d->is_connected()));
}

// An operation may be created from temporaries and awaited later, as a caller that builds a
// list of operations does: what the coroutine reads must not die with the full expression.
TEST(VirtualBackend, OperationsOutliveTheTemporariesTheyWereMadeWith) {
  const auto path = socket_path("later");
  ServerSide server(path);
  Client client(path);
  auto d = client.peripheral(server.dfu_adapter->id());
  ASSERT_TRUE(run_to_end(client.io, d->connect()));
  ASSERT_TRUE(run_to_end(client.io, d->discover_services()));
  const auto smp = d->services().at(0).characteristics.at(0);
  auto stream = run_to_end(client.io, d->notifications());
  ASSERT_TRUE(stream);

  // An asio awaitable does not start until it is awaited, so this line only creates the operation.
  // The Characteristic copy is gone at the semicolon, long before run_to_end below starts the
  // work.
  auto subscribe = d->subscribe(pb::Characteristic(smp));
  const dfu::SmpRequestBody body{{"d", zv::core::cbor::CborValue::text("later")}};
  auto write =
      d->write(pb::Characteristic(smp), Bytes(*dfu::build_smp_frame(2, 0, 4, 0, body)), pb::WriteType::WithoutResponse);
  auto read = d->read(pb::Characteristic(smp));
  // Created before the subscription has even run, yet without effect on it: the order of awaiting
  // counts, not the order of creation. It is awaited last, after the reply has come.
  auto unsubscribe_later = d->unsubscribe(pb::Characteristic(smp));
  ASSERT_TRUE(run_to_end(client.io, std::move(subscribe)));
  ASSERT_TRUE(run_to_end(client.io, std::move(write)));
  auto n = run_to_end(client.io, stream->recv());
  ASSERT_TRUE(n);
  auto reply = dfu::parse_smp_frame(n->value);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body.at("r"), zv::core::cbor::CborValue::text("later"));
  auto refused = run_to_end(client.io, std::move(read));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "read not permitted") << "the characteristic reached the device intact";
  EXPECT_TRUE(run_to_end(client.io, std::move(unsubscribe_later)));

  // The cast reaches the calls that only the fake has, which play the remote central.
  auto fake = std::dynamic_pointer_cast<tk::FakeGattServer>(server.ble->gatt_server());
  ASSERT_TRUE(fake);
  const auto service = zv::core::Uuid::from_u64_pair(0x1111, 0x2222);
  const auto ch = zv::core::Uuid::from_u64_pair(0x1111, 0x3333);
  auto gatt = client.backend->gatt_server();
  pb::LocalService local{service, {{ch, pb::prop_notify}}};
  ASSERT_TRUE(run_to_end(client.io, gatt->publish(local, {})));
  // A promise takes one value only, so this callback allows for a single notification.
  std::promise<Bytes> notified;
  fake->on_central_notification([&](const zv::core::Uuid&, const Bytes& v) { notified.set_value(v); });
  // The central subscribes before the client notifies, so that the value has a receiver.
  server.on_server([&] { fake->central_subscribe(ch, true); });
  auto notify = gatt->notify(zv::core::Uuid(ch), Bytes{5, 6, 7});
  ASSERT_TRUE(run_to_end(client.io, std::move(notify)));
  // Blocks the test's thread until the fake's callback has delivered the value.
  EXPECT_EQ(notified.get_future().get(), Bytes({5, 6, 7}));
  run_to_end(client.io, gatt->stop());
}

TEST(VirtualBackend, LinkLossEndsStreamsAndFailsRequests) {
  {
    SCOPED_TRACE("the device drops the link: its streams end, the connection stays usable");
    const auto path = socket_path("drop");
    ServerSide server(path);
    Client client(path);
    auto d = client.peripheral(server.dfu_adapter->id());
    ASSERT_TRUE(run_to_end(client.io, d->connect()));
    ASSERT_TRUE(run_to_end(client.io, d->discover_services()));
    auto stream = run_to_end(client.io, d->notifications());
    ASSERT_TRUE(stream);
    // The reset is written straight to the adapter, not through the client, so for the client the
    // link goes away without any request of its own.
    server.on_server([&] {
      // A reset makes the adapter drop the link, as it reboots.
      const auto reset = *dfu::build_smp_frame(2, 0, 1, 5, std::nullopt);
      return server.dfu_adapter
          ->on_write(k::smp_char_uuid(), reset, pb::WriteType::WithoutResponse, std::chrono::steady_clock::now())
          .has_value();
    });
    // Notifications sent before the drop, such as an answer to the reset, may still be queued. The
    // loop drains them and ends at the first error, which must be the closed stream.
    for (;;) {
      auto n = run_to_end(client.io, stream->recv());
      if (!n) {
        EXPECT_EQ(n.error(), zv::core::ChannelError::closed);
        break;
      }
    }
    // The request still succeeds and says false. That sets a lost device link apart from a lost
    // socket, where the same call fails, as the second block shows.
    EXPECT_FALSE(*run_to_end(client.io, d->is_connected()));
    ASSERT_TRUE(run_to_end(client.io, d->connect())) << "the socket outlives the device's link";
  }
  {
    SCOPED_TRACE("the server dies: streams end, a pending request fails, later ones too");
    const auto path = socket_path("dies");
    auto server = std::make_unique<ServerSide>(path);
    Client client(path);
    auto a = client.adapter();
    auto d = run_to_end(client.io, a->peripheral(server->dfu_adapter->id()));
    ASSERT_TRUE(d);
    ASSERT_TRUE(run_to_end(client.io, (*d)->connect()));
    auto stream = run_to_end(client.io, (*d)->notifications());
    ASSERT_TRUE(stream);
    auto stuck = run_to_end(client.io, a->peripheral("C0:FF:EE:00:00:57"));
    ASSERT_TRUE(stuck);
    // Empty means not finished yet, which is different from finished with an error.
    std::optional<pb::BackendResult<void>> pending;
    asio::co_spawn(client.io, (*stuck)->connect(), [&](std::exception_ptr, pb::BackendResult<void> r) { pending = r; });
    // The first poll starts the connect and lets its request go out, the pause gives the server's
    // thread time to act, and the second poll would pick up an early answer.
    client.io.poll();
    std::this_thread::sleep_for(50ms);
    client.io.poll();
    EXPECT_FALSE(pending) << "the stack holds this connection attempt";
    // Stops the server but keeps the object, whose destructor calls stop() once more at the end of
    // the block; stop() has to bear that second call.
    server->server->stop();
    auto end = run_to_end(client.io, stream->recv());
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), zv::core::ChannelError::closed);
    while (!pending) client.io.run_one();
    ASSERT_FALSE(*pending);
    EXPECT_EQ(pending->error().text, "connection to the virtual adapter lost");
    // A request made after the loss has to fail at once with the same text, not wait for an
    // answer.
    auto later = run_to_end(client.io, (*d)->is_connected());
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().text, "connection to the virtual adapter lost");
    client.io.restart();
  }
}

TEST(VirtualBackend, GattServerRoundTrip) {
  const auto path = socket_path("server");
  ServerSide server(path);
  Client client(path);
  auto fake = std::dynamic_pointer_cast<tk::FakeGattServer>(server.ble->gatt_server());
  ASSERT_TRUE(fake);
  const auto service = zv::core::Uuid::from_u64_pair(0x1111, 0x2222);
  const auto ch = zv::core::Uuid::from_u64_pair(0x1111, 0x3333);

  // The read handler must answer while the test's thread is blocked in on_server, so handlers run
  // on another thread. The mutex guards the two vectors they share with the checks below.
  std::mutex m;
  std::vector<std::pair<zv::core::Uuid, Bytes>> writes;
  std::vector<std::pair<zv::core::Uuid, bool>> subscriptions;
  pb::GattServerHandlers h;
  h.on_write = [&](const zv::core::Uuid& c, Bytes v) {
    std::lock_guard lk(m);
    writes.emplace_back(c, std::move(v));
  };
  h.on_subscription = [&](const zv::core::Uuid& c, bool on) {
    std::lock_guard lk(m);
    subscriptions.emplace_back(c, on);
  };
  h.on_read = [&](const zv::core::Uuid&) { return Bytes{0x42, 0x43}; };
  auto gatt = client.backend->gatt_server();
  // The characteristic needs all three properties, as the remote side writes to it, subscribes to
  // it and reads it.
  pb::LocalService local{service, {{ch, pb::prop_write | pb::prop_notify | pb::prop_read}}};
  ASSERT_TRUE(run_to_end(client.io, gatt->publish(local, h)));
  EXPECT_TRUE(fake->published());
  pb::AdvertisementData adv{service, "Zentravoke", {{0xFFFF, Bytes{1, 2}}}};
  ASSERT_TRUE(run_to_end(client.io, gatt->start_advertising(adv)));
  auto seen = fake->advertising();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->local_name, "Zentravoke");
  EXPECT_EQ(seen->manufacturer_data, adv.manufacturer_data);

  std::promise<Bytes> notified;
  fake->on_central_notification([&](const zv::core::Uuid&, const Bytes& v) { notified.set_value(v); });
  // The three calls run as one task on the server's thread, in this order, and the value of the
  // read comes back through the future.
  const auto read = server.on_server([&] {
    fake->central_subscribe(ch, true);
    fake->central_write(ch, Bytes{7, 8, 9});
    return fake->central_read(ch);
  });
  EXPECT_EQ(read, Bytes({0x42, 0x43})) << "the remote read is answered by the client's handler";
  const Bytes value{5, 6};
  ASSERT_TRUE(run_to_end(client.io, gatt->notify(ch, value)));
  EXPECT_EQ(notified.get_future().get(), value);
  {
    std::lock_guard lk(m);
    // Nothing waits for the write or the subscription explicitly; the check relies on both having
    // been handled by the time the read is answered and the notification delivered.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], std::make_pair(ch, Bytes{7, 8, 9}));
    ASSERT_EQ(subscriptions.size(), 1u);
    EXPECT_EQ(subscriptions[0], std::make_pair(ch, true));
  }
  // A single stop() has to undo both the publishing and the advertising.
  run_to_end(client.io, gatt->stop());
  EXPECT_FALSE(fake->published());
  EXPECT_FALSE(fake->advertising());
}

// Runs of a program follow one another on one device, each a client of its own that ends without
// letting go by itself; the server lets go of a finished run on its own time, possibly after the
// next run has connected and published. What the next run uses must stay up.
TEST(VirtualBackend, AClientThatEndsLeavesWhatTheNextOneUses) {
  const auto path = socket_path("next");
  ServerSide server(path);
  auto fake = std::dynamic_pointer_cast<tk::FakeGattServer>(server.ble->gatt_server());
  ASSERT_TRUE(fake);
  const auto id = server.adapter->id();
  const auto device_id = pb::Characteristic{k::device_id_char_uuid(), k::handshake_service_uuid(), pb::prop_read, {}};
  const pb::LocalService local{zv::core::Uuid::from_u64_pair(0x1111, 0x2222),
                               {{zv::core::Uuid::from_u64_pair(0x1111, 0x3333), pb::prop_notify}}};
  // Held by pointer so that the test can end this client at a chosen moment, before the server
  // goes.
  auto next = std::make_unique<Client>(path);
  auto later = next->peripheral(id);
  {
    Client first(path);
    auto p = first.peripheral(id);
    ASSERT_TRUE(run_to_end(first.io, p->connect()));
    auto gatt = first.backend->gatt_server();
    ASSERT_TRUE(run_to_end(first.io, gatt->publish(local, {})));
    // The next run comes while the first is still being let go of: the order the server sees
    // under load.
    ASSERT_TRUE(run_to_end(next->io, later->connect()));
    ASSERT_TRUE(run_to_end(next->io, next->backend->gatt_server()->publish(local, {})));
  }
  // The 1 is the number of clients that may remain: `first` has ended and `next` is still
  // connected. The later call without it waits for all of them.
  ASSERT_TRUE(server.server->wait_until_gone(tk::hang_limit, 1)) << "the first client is never let go of";
  // Both clients connected to the same device, so letting go of the first must not close the link
  // they share.
  EXPECT_EQ(server.ble->disconnect_calls(id), 0) << "the device's link is still held by the next client";
  auto still = run_to_end(next->io, later->is_connected());
  ASSERT_TRUE(still) << still.error().text;
  EXPECT_TRUE(*still);
  auto read = run_to_end(next->io, later->read(device_id));
  EXPECT_TRUE(read) << read.error().text;
  EXPECT_TRUE(server.on_server([&] { return fake->published(); })) << "the next client's service stays published";

  // The last client to go closes the link and withdraws the service.
  later.reset();
  // The handle goes first and then its client, so nothing of this run is left to hold the
  // connection.
  next.reset();
  ASSERT_TRUE(server.server->wait_until_gone(tk::hang_limit));
  // One disconnect in total, although two clients had connected.
  EXPECT_EQ(server.ble->disconnect_calls(id), 1);
  EXPECT_FALSE(server.on_server([&] { return fake->published(); }));
}

TEST(VirtualBackend, ChoiceOfBackend) {
  struct Case {
    const char* value;
    std::string error_starts;
  };
  const std::string missing = socket_path("missing");
  // The value is matched strictly: a prefix with no path after it and a prefix in capitals are
  // both refused, not taken as some default.
  const Case cases[] = {
      {"bluez-typo", "unknown Bluetooth backend in ZENTRAVOKE_BLE_BACKEND: \"bluez-typo\""},
      {"virtual:", "unknown Bluetooth backend in ZENTRAVOKE_BLE_BACKEND: \"virtual:\""},
      {"VIRTUAL:/x", "unknown Bluetooth backend"},
  };
  asio::io_context io;
  // The variable is set only while the backend is created, and the errors below still quote its
  // value, so it is read at that point. Creation itself does not fail; the error comes from the
  // first operation.
  auto check = [&](const std::string& value, const std::string& starts) {
    SCOPED_TRACE(value);
    ::setenv("ZENTRAVOKE_BLE_BACKEND", value.c_str(), 1);
    auto backend = pb::default_ble_backend(io.get_executor());
    ::unsetenv("ZENTRAVOKE_BLE_BACKEND");
    auto r = run_to_end(io, backend->central()->adapters());
    // A fatal assertion leaves only this lambda, so the remaining values are still checked.
    ASSERT_FALSE(r);
    // Only the start is compared, because the text for an unreachable socket goes on with a reason
    // after the path.
    EXPECT_TRUE(r.error().text.starts_with(starts)) << r.error().text;
    // The GATT server half has to refuse as well, not just the central.
    auto g = run_to_end(io, backend->gatt_server()->start_advertising({}));
    ASSERT_FALSE(g);
  };
  for (const auto& c : cases) check(c.value, c.error_starts);
  check("virtual:" + missing, "cannot reach the virtual adapter at " + missing + ": ");
}

TEST(VirtualBackend, FramesOutsideTheRulesEndTheConnection) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // One more than the largest length allowed. The shifts below lay it out as the four-byte length
  // prefix, highest byte first.
  const std::uint32_t too_long = pb::wire::max_frame + 1;
  // In the cases after the first, the prefix agrees with the bytes that follow: {0, 0, 0, 2, 0x81,
  // 0xFF} announces two bytes and carries two. The frame is therefore complete, and its content is
  // what breaks the rules.
  const Case cases[] = {
      {"length beyond the bound",
       {static_cast<std::uint8_t>(too_long >> 24), static_cast<std::uint8_t>(too_long >> 16),
        static_cast<std::uint8_t>(too_long >> 8), static_cast<std::uint8_t>(too_long)}},
      {"empty frame", {0, 0, 0, 0}},
      {"no array", {0, 0, 0, 1, 0x01}},
      {"bytes that are no CBOR", {0, 0, 0, 2, 0x81, 0xFF}},
      {"unknown kind first", {0, 0, 0, 3, 0x82, 0x20, 0x01}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share this path, and closing a listener leaves its socket file behind. bind fails
    // on an existing file, so the file is removed first.
    const auto path = socket_path("rogue");
    ::unlink(path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address is zeroed above and at most one byte less than the field is copied, so the path
    // stays null-terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Listening before the thread and the client start means that the client can connect even if
    // accept has not been reached yet.
    ASSERT_EQ(::listen(listener, 1), 0);
    // A server that answers the first request with the bytes of the case, then keeps the
    // socket open: only the frame itself can end the connection.
    std::promise<void> done;
    std::thread rogue([&] {
      const int fd = ::accept(listener, nullptr, nullptr);
      // The request is read but not looked at; receiving it only makes sure that the bytes go out
      // as an answer. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
      // signal that would end the tests.
      std::uint8_t buf[256];
      (void)!::recv(fd, buf, sizeof buf, 0);
      (void)!::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
      done.get_future().wait();
      ::close(fd);
    });
    {
      // The inner scope ends the client before the rogue server is told to close its socket.
      Client client(path);
      auto r = run_to_end(client.io, client.backend->central()->adapters());
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, "connection to the virtual adapter lost");
    }
    done.set_value();
    // The thread uses `done` and `c` by reference, so it has to finish before this round of the
    // loop ends.
    rogue.join();
    ::close(listener);
  }
}

}  // namespace virtual_backend_test
