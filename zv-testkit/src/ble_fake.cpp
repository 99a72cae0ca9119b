#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>

#include <map>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace zv::testkit {

namespace pb = zv::platform::ble;

namespace {

asio::awaitable<void> hang() {
  asio::steady_timer t{co_await asio::this_coro::executor, std::chrono::hours(24)};
  co_await t.async_wait(asio::use_awaitable);
}

pb::BackendResult<void> fail(std::string text) { return std::unexpected(pb::BleBackendError{std::move(text)}); }
pb::BleBackendError fake_link_down() { return pb::BleBackendError::link_lost("not connected"); }

}  // namespace

class FakePeripheral;

struct FakeBle::State {
  asio::any_io_executor ex;
  std::mutex m;
  bool adapter_present = true;
  std::vector<std::shared_ptr<FakePeripheral>> peripherals;
  std::map<std::string, int> connects, disconnects;
  std::shared_ptr<FakeGattServer> server;
};

class FakePeripheral final : public pb::Peripheral,
                             public FakeLink,
                             public std::enable_shared_from_this<FakePeripheral> {
 public:
  FakePeripheral(std::shared_ptr<FakeBle::State> st, std::shared_ptr<FakeDevice> d, FakePeripheralFaults f)
      : st_(std::move(st)), device_(std::move(d)), faults_(std::move(f)) {}

  std::string id() const override { return device_->id(); }
  asio::awaitable<pb::BackendResult<pb::PeripheralProperties>> properties() override {
    co_return device_->advertisement();
  }
  asio::awaitable<pb::BackendResult<void>> connect() override {
    {
      std::lock_guard lk(st_->m);
      ++st_->connects[id()];
    }
    if (faults_.connect_fails) co_return fail("connection refused by the remote device");
    if (faults_.connect_hangs > 0) {
      --faults_.connect_hangs;
      co_await hang();
    }
    if (!connected_) {
      connected_ = true;
      device_->on_connect(shared_from_this());
    }
    co_return pb::BackendResult<void>{};
  }
  asio::awaitable<pb::BackendResult<void>> disconnect() override {
    {
      std::lock_guard lk(st_->m);
      ++st_->disconnects[id()];
    }
    if (faults_.disconnect_hangs) co_await hang();
    if (connected_) {
      end_link();
      device_->on_disconnect();
    }
    co_return pb::BackendResult<void>{};
  }
  asio::awaitable<pb::BackendResult<bool>> is_connected() override { co_return connected_; }
  asio::awaitable<pb::BackendResult<void>> discover_services() override {
    if (!connected_) co_return std::unexpected(fake_link_down());
    services_ = device_->gatt_services();
    co_return pb::BackendResult<void>{};
  }
  std::vector<pb::Service> services() const override { return services_; }
  asio::awaitable<pb::BackendResult<core::Bytes>> read(pb::Characteristic c) override {
    if (!connected_) co_return std::unexpected(fake_link_down());
    for (const auto& u : faults_.failing_reads)
      if (u == c.uuid) co_return std::unexpected(pb::BleBackendError{"read not permitted"});
    co_return device_->on_read(c.uuid);
  }
  asio::awaitable<pb::BackendResult<void>> write(pb::Characteristic c, core::Bytes v, pb::WriteType type) override {
    co_return write_arrived(c, std::move(v), type, std::chrono::steady_clock::now());
  }
  pb::BackendResult<void> write_arrived(const pb::Characteristic& c, core::Bytes v, pb::WriteType type,
                                        ArrivalTime arrived) {
    if (!connected_) return std::unexpected(fake_link_down());
    return device_->on_write(c.uuid, std::move(v), type, arrived);
  }
  asio::awaitable<pb::BackendResult<void>> subscribe(pb::Characteristic c) override {
    if (!connected_) co_return std::unexpected(fake_link_down());
    subscribed_.insert(c.uuid);
    device_->on_subscription(c.uuid, true);
    co_return pb::BackendResult<void>{};
  }
  asio::awaitable<pb::BackendResult<void>> unsubscribe(pb::Characteristic c) override {
    if (!connected_) co_return std::unexpected(fake_link_down());
    subscribed_.erase(c.uuid);
    device_->on_subscription(c.uuid, false);
    co_return pb::BackendResult<void>{};
  }
  asio::awaitable<pb::BackendResult<core::ChannelReceiver<pb::Notification>>> notifications() override {
    auto [tx, rx] = core::make_channel<pb::Notification>(1024);
    if (!connected_)
      tx.close();
    else
      streams_.push_back(std::move(tx));
    co_return std::move(rx);
  }

  // FakeLink
  void notify(const core::Uuid& ch, core::Bytes value) override {
    if (!connected_ || !subscribed_.contains(ch)) return;
    // A stream whose receiver is gone is dropped, as a stack does: each transaction of the link
    // layer opens a stream of its own, and the dead ones would otherwise pile up.
    std::erase_if(streams_, [&](const core::ChannelSender<pb::Notification>& s) {
      auto sent = s.send(pb::Notification{ch, value});
      return !sent && sent.error() == core::ChannelError::closed;
    });
  }
  void drop() override {
    if (!connected_) return;
    end_link();
    device_->on_disconnect();
  }
  asio::any_io_executor executor() const override { return st_->ex; }

 private:
  void end_link() {
    connected_ = false;
    subscribed_.clear();
    for (const auto& s : streams_) s.close();
    streams_.clear();
  }

  std::shared_ptr<FakeBle::State> st_;
  std::shared_ptr<FakeDevice> device_;
  FakePeripheralFaults faults_;
  bool connected_ = false;
  std::vector<pb::Service> services_;
  std::set<core::Uuid> subscribed_;
  std::vector<core::ChannelSender<pb::Notification>> streams_;
};

asio::awaitable<pb::BackendResult<void>> write_arrived(pb::Peripheral& peripheral, pb::Characteristic characteristic,
                                                       core::Bytes value, pb::WriteType type, ArrivalTime arrived) {
  if (auto* fake = dynamic_cast<FakePeripheral*>(&peripheral))
    co_return fake->write_arrived(characteristic, std::move(value), type, arrived);
  co_return co_await peripheral.write(std::move(characteristic), std::move(value), type);
}

namespace {

class FakeAdapter final : public pb::Adapter {
 public:
  explicit FakeAdapter(std::shared_ptr<FakeBle::State> st) : st_(std::move(st)) {}
  asio::awaitable<pb::BackendResult<std::string>> adapter_info() override { co_return std::string("fake0"); }
  asio::awaitable<pb::BackendResult<core::ChannelReceiver<pb::CentralEvent>>> events() override {
    auto [tx, rx] = core::make_channel<pb::CentralEvent>(1024);
    events_.push_back(std::move(tx));
    co_return std::move(rx);
  }
  asio::awaitable<pb::BackendResult<void>> start_scan(std::vector<core::Uuid> filter) override {
    std::vector<std::shared_ptr<FakePeripheral>> list;
    {
      std::lock_guard lk(st_->m);
      list = st_->peripherals;
    }
    for (const auto& p : list) {
      auto props = co_await p->properties();
      if (!props) continue;
      bool admitted = filter.empty();
      for (const auto& u : filter)
        for (const auto& s : props->services) admitted |= u == s;
      if (!admitted) continue;
      for (const auto& e : events_) {
        (void)e.send(pb::CentralEvent{.kind = pb::CentralEvent::Kind::DeviceDiscovered, .id = p->id()});
        (void)e.send(pb::CentralEvent{.kind = pb::CentralEvent::Kind::ManufacturerDataAdvertised,
                                      .id = p->id(),
                                      .manufacturer_data = props->manufacturer_data});
      }
    }
    co_return pb::BackendResult<void>{};
  }
  asio::awaitable<pb::BackendResult<void>> stop_scan() override { co_return pb::BackendResult<void>{}; }
  asio::awaitable<pb::BackendResult<std::vector<std::shared_ptr<pb::Peripheral>>>> peripherals() override {
    std::lock_guard lk(st_->m);
    co_return std::vector<std::shared_ptr<pb::Peripheral>>(st_->peripherals.begin(), st_->peripherals.end());
  }
  asio::awaitable<pb::BackendResult<std::shared_ptr<pb::Peripheral>>> peripheral(std::string id) override {
    std::lock_guard lk(st_->m);
    for (const auto& p : st_->peripherals)
      if (p->id() == id) co_return std::shared_ptr<pb::Peripheral>(p);
    co_return std::unexpected(pb::BleBackendError{"unknown peripheral " + id});
  }

 private:
  std::shared_ptr<FakeBle::State> st_;
  std::vector<core::ChannelSender<pb::CentralEvent>> events_;
};

class FakeCentral final : public pb::Central {
 public:
  explicit FakeCentral(std::shared_ptr<FakeBle::State> st) : st_(std::move(st)) {}
  asio::awaitable<pb::BackendResult<std::vector<std::shared_ptr<pb::Adapter>>>> adapters() override {
    std::vector<std::shared_ptr<pb::Adapter>> list;
    bool present;
    {
      std::lock_guard lk(st_->m);
      present = st_->adapter_present;
    }
    if (present) list.push_back(std::make_shared<FakeAdapter>(st_));
    co_return list;
  }

 private:
  std::shared_ptr<FakeBle::State> st_;
};

}  // namespace

FakeBle::FakeBle(asio::any_io_executor ex) : st_(std::make_shared<State>()) { st_->ex = std::move(ex); }
FakeBle::~FakeBle() {
  // Peripherals point back at the shared state; break the cycle.
  std::lock_guard lk(st_->m);
  st_->peripherals.clear();
}

std::shared_ptr<pb::Central> FakeBle::central() { return std::make_shared<FakeCentral>(st_); }
std::shared_ptr<pb::GattServer> FakeBle::gatt_server() {
  std::lock_guard lk(st_->m);
  if (!st_->server) st_->server = std::make_shared<FakeGattServer>();
  return st_->server;
}

void FakeBle::add_device(std::shared_ptr<FakeDevice> device, FakePeripheralFaults faults) {
  std::lock_guard lk(st_->m);
  st_->peripherals.push_back(std::make_shared<FakePeripheral>(st_, std::move(device), std::move(faults)));
}

void FakeBle::remove_adapter() {
  std::lock_guard lk(st_->m);
  st_->adapter_present = false;
}

int FakeBle::connect_calls(const std::string& id) const {
  std::lock_guard lk(st_->m);
  auto it = st_->connects.find(id);
  return it == st_->connects.end() ? 0 : it->second;
}
int FakeBle::disconnect_calls(const std::string& id) const {
  std::lock_guard lk(st_->m);
  auto it = st_->disconnects.find(id);
  return it == st_->disconnects.end() ? 0 : it->second;
}

}  // namespace zv::testkit
