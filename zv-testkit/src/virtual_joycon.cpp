#include <zv/testkit/virtual_joycon.hpp>

#include <functional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <zv/ble/jc2_peripheral.hpp>
#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>
#include <zv/device_joycon/gen2.hpp>
#include <zv/protocol/jc2_input_report.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>

namespace zv::testkit {

namespace pb = zv::platform::ble;
namespace pj = zv::protocol::jc2;

namespace {

constexpr std::uint16_t nintendo = 0x0553;
const core::Bytes signature{0x01, 0x00, 0x03, 0x7E, 0x05, 0x66, 0x20, 0x00, 0x01};

// Calls `tick(k)` every `period` on the device's executor until stopped; `tick` returns false
// to stop.
struct Ticker : std::enable_shared_from_this<Ticker> {
  Ticker(asio::any_io_executor ex, std::chrono::milliseconds p, std::function<bool(std::uint64_t)> t)
      : timer(std::move(ex)), period(p), tick(std::move(t)) {}
  void start() { arm(); }
  void stop() {
    stopped = true;
    timer.cancel();
  }
  void arm() {
    timer.expires_after(period);
    timer.async_wait([self = shared_from_this()](std::error_code ec) {
      if (ec || self->stopped) return;
      if (!self->tick(self->k++)) return;
      self->arm();
    });
  }
  asio::steady_timer timer;
  std::chrono::milliseconds period;
  std::function<bool(std::uint64_t)> tick;
  std::uint64_t k = 0;
  bool stopped = false;
};

}  // namespace

core::Uuid jc2_service_uuid() { return core::Uuid::from_u64_pair(0x5d2c0a106b1e4f3a, 0x8e217c90b4d2e001); }
core::Uuid jc2_input_uuid() { return core::Uuid::from_u64_pair(0x5d2c0a116b1e4f3a, 0x8e217c90b4d2e001); }
core::Uuid jc2_command_uuid() { return core::Uuid::from_u64_pair(0x5d2c0a126b1e4f3a, 0x8e217c90b4d2e001); }

struct VirtualJoycon2::Stream {
  std::shared_ptr<Ticker> ticker;
};

VirtualJoycon2::VirtualJoycon2(VirtualJoycon2Options o) : opt_(std::move(o)) {}
std::string VirtualJoycon2::id() const { return opt_.id; }

pb::PeripheralProperties VirtualJoycon2::advertisement() const {
  pb::PeripheralProperties p;
  std::array<std::uint8_t, 6> a{0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x01};
  unsigned v[6];
  if (std::sscanf(opt_.id.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
    for (int i = 0; i < 6; ++i) a[i] = static_cast<std::uint8_t>(v[i]);
  p.address = a;
  p.local_name = opt_.name;
  p.rssi = opt_.rssi;
  p.manufacturer_data = {{0x004C, {0x02, 0x15}}, {nintendo, signature}};
  return p;
}

std::vector<pb::Service> VirtualJoycon2::gatt_services() const {
  return {pb::Service{jc2_service_uuid(),
                      true,
                      {pb::Characteristic{jc2_input_uuid(), jc2_service_uuid(), pb::prop_notify, {}},
                       pb::Characteristic{jc2_command_uuid(), jc2_service_uuid(),
                                          pb::prop_write | pb::prop_write_without_response, {}}}}};
}

void VirtualJoycon2::on_connect(std::shared_ptr<FakeLink> link) { link_ = std::move(link); }
void VirtualJoycon2::on_disconnect() {
  if (stream_) stream_->ticker->stop();
  stream_.reset();
  link_.reset();
}
pb::BackendResult<core::Bytes> VirtualJoycon2::on_read(const core::Uuid&) { return core::Bytes{}; }
pb::BackendResult<void> VirtualJoycon2::on_write(const core::Uuid&, core::Bytes, pb::WriteType, ArrivalTime) {
  return {};
}

core::Bytes VirtualJoycon2::frame(std::uint64_t k) {
  pj::InputReportFields f;
  f.buttons = (k % 2 == 0) ? 0x000005 : 0x000006;
  f.left_stick = {static_cast<std::uint16_t>(2048 + (k % 1000)), 1024};
  f.right_stick = {2048, 2048};
  f.imu[0] = std::array<std::int16_t, 6>{100, -100, 4096, 1, 2, 3};
  return pj::pack_input_report(f);
}

void VirtualJoycon2::on_subscription(const core::Uuid& ch, bool subscribed) {
  if (ch != jc2_input_uuid()) return;
  if (!subscribed) {
    if (stream_) stream_->ticker->stop();
    stream_.reset();
    return;
  }
  ++subscriptions_;
  if (stream_ || !link_) return;
  std::weak_ptr<FakeLink> weak = link_;
  const auto limit = opt_.limit;
  auto sent = std::make_shared<std::uint64_t>(0);
  stream_ = std::make_shared<Stream>();
  stream_->ticker = std::make_shared<Ticker>(link_->executor(), opt_.period, [weak, limit, sent](std::uint64_t) {
    auto link = weak.lock();
    if (!link || (limit && *sent >= limit)) return false;
    const auto n = (*sent)++;
    link->notify(jc2_input_uuid(), frame(n));
    if (n % 4 == 3) link->notify(jc2_input_uuid(), core::Bytes(61, 0x11));
    return true;
  });
  stream_->ticker->start();
}

// ---- Clone ----------------------------------------------------------------------------------------

namespace {

// The five init frames a clone expects, in order; the LED pattern depends on the side.
const char* const expected_init_right[] = {
    "0c910102000400002f000000", "0c910104000400002f000000", "0391010a0004000009000000",
    "09910107000800000100000000000000", "0a910102000800000400000000000000"};
const char* const expected_init_left[] = {
    "0c910102000400002f000000", "0c910104000400002f000000", "0391010a0004000009000000",
    "09910107000800000800000000000000", "0a910102000800000400000000000000"};

core::Bytes clone_frame(bool right, std::uint64_t k) {
  if (k % 5 == 4) return core::Bytes{static_cast<std::uint8_t>(k), 0, 0, 0, 0, 0};
  core::Bytes d(48, 0);
  const std::size_t s = right ? 1 : 0;
  d[0] = static_cast<std::uint8_t>(k);
  if (k % 2 == 1) d[2] = 0x02;
  const auto stick = pj::pack_stick12(k < 10 ? 2048 : 4095, 2048);
  std::copy(stick.begin(), stick.end(), d.begin() + 5);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto motion = static_cast<std::uint16_t>(50 * k + 10 * i);
    d[21 + s + 4 * i] = static_cast<std::uint8_t>(motion & 0xFF);
    d[22 + s + 4 * i] = static_cast<std::uint8_t>(motion >> 8);
    const auto accel = static_cast<std::uint16_t>(10 * (i + 1));
    d[33 + s + 4 * i] = static_cast<std::uint8_t>(accel & 0xFF);
    d[34 + s + 4 * i] = static_cast<std::uint8_t>(accel >> 8);
  }
  return d;
}

}  // namespace

struct VirtualCloneJoycon::Stream {
  std::shared_ptr<Ticker> ticker;
};

VirtualCloneJoycon::VirtualCloneJoycon(VirtualCloneOptions o) : opt_(std::move(o)) {}
std::string VirtualCloneJoycon::id() const { return opt_.id; }
core::Uuid VirtualCloneJoycon::input_uuid() { return core::Uuid::from_u64_pair(0x649d4ac98eb74e6c, 0xaf441ea54fe5f006); }
core::Uuid VirtualCloneJoycon::write_uuid() { return core::Uuid::from_u64_pair(0x649d4ac98eb74e6c, 0xaf441ea54fe5f005); }

pb::PeripheralProperties VirtualCloneJoycon::advertisement() const {
  pb::PeripheralProperties p;
  p.address = std::array<std::uint8_t, 6>{0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x02};
  unsigned v[6];
  if (std::sscanf(opt_.id.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
    for (int i = 0; i < 6; ++i) (*p.address)[i] = static_cast<std::uint8_t>(v[i]);
  p.local_name = opt_.name;
  p.rssi = opt_.rssi;
  p.manufacturer_data = {{nintendo, signature}};
  p.services = {core::Uuid::from_u64_pair(0x649d4ac98eb74e6c, 0xaf441ea54fe5f001)};
  return p;
}

std::vector<pb::Service> VirtualCloneJoycon::gatt_services() const {
  const auto vendor = core::Uuid::from_u64_pair(0x649d4ac98eb74e6c, 0xaf441ea54fe5f001);
  const auto battery = core::Uuid::from_u64_pair(0x0000180f00001000, 0x800000805f9b34fb);
  pb::Service v{vendor, true, {}};
  if (opt_.has_write_characteristic)
    v.characteristics.push_back(
        pb::Characteristic{write_uuid(), vendor, pb::prop_write | pb::prop_write_without_response, {}});
  v.characteristics.push_back(pb::Characteristic{input_uuid(), vendor, pb::prop_notify, {}});
  pb::Service b{battery, true, {pb::Characteristic{core::Uuid::from_u64_pair(0x00002a1900001000, 0x800000805f9b34fb), battery,
                                                   pb::prop_read, {}}}};
  return {b, v};
}

void VirtualCloneJoycon::on_connect(std::shared_ptr<FakeLink> link) {
  std::lock_guard lk(m_);
  link_ = std::move(link);
  writes_.clear();
}
void VirtualCloneJoycon::on_disconnect() {
  std::lock_guard lk(m_);
  if (stream_) stream_->ticker->stop();
  stream_.reset();
  link_.reset();
  subscribed_ = false;
}
pb::BackendResult<core::Bytes> VirtualCloneJoycon::on_read(const core::Uuid&) { return core::Bytes{87}; }

pb::BackendResult<void> VirtualCloneJoycon::on_write(const core::Uuid& ch, core::Bytes value, pb::WriteType type,
                                                     ArrivalTime) {
  if (ch != write_uuid()) return std::unexpected(pb::BleBackendError{"write not permitted"});
  if (opt_.refuse_writes) return std::unexpected(pb::BleBackendError{"the device rejected the write"});
  {
    std::lock_guard lk(m_);
    writes_.push_back(std::move(value));
    write_type_ = type;
  }
  maybe_stream();
  return {};
}

void VirtualCloneJoycon::on_subscription(const core::Uuid& ch, bool subscribed) {
  if (ch != input_uuid()) return;
  {
    std::lock_guard lk(m_);
    subscribed_ = subscribed;
    if (!subscribed && stream_) {
      stream_->ticker->stop();
      stream_.reset();
    }
  }
  maybe_stream();
}

void VirtualCloneJoycon::maybe_stream() {
  std::lock_guard lk(m_);
  if (stream_ || !subscribed_ || !link_ || writes_.size() < 5) return;
  const bool right = opt_.name.find("(L)") == std::string::npos;
  const auto& expected = right ? expected_init_right : expected_init_left;
  for (std::size_t i = 0; i < 5; ++i)
    if (core::hex::encode(writes_[writes_.size() - 5 + i]) != expected[i]) return;
  std::weak_ptr<FakeLink> weak = link_;
  stream_ = std::make_shared<Stream>();
  stream_->ticker = std::make_shared<Ticker>(link_->executor(), opt_.period, [weak, right](std::uint64_t k) {
    auto link = weak.lock();
    if (!link) return false;
    link->notify(input_uuid(), clone_frame(right, k));
    return true;
  });
  stream_->ticker->start();
}

std::vector<core::Bytes> VirtualCloneJoycon::init_writes() const {
  std::lock_guard lk(m_);
  return writes_;
}
std::optional<pb::WriteType> VirtualCloneJoycon::last_write_type() const {
  std::lock_guard lk(m_);
  return write_type_;
}

// ---- The adapter's side of the simulator -------------------------------------------------------

namespace {

namespace jp = zv::ble::jc2_peripheral;

class HostedGattServer final : public pb::GattServer {
 public:
  HostedGattServer(std::shared_ptr<FakeGattServer> inner, asio::any_io_executor ex)
      : inner_(std::move(inner)), ex_(std::move(ex)) {}
  asio::awaitable<pb::BackendResult<void>> publish(pb::LocalService s, pb::GattServerHandlers h) override {
    co_return co_await inner_->publish(std::move(s), std::move(h));
  }
  asio::awaitable<pb::BackendResult<void>> start_advertising(pb::AdvertisementData d) override {
    auto r = co_await inner_->start_advertising(std::move(d));
    if (r) asio::co_spawn(ex_, play_adapter(inner_), asio::detached);
    co_return r;
  }
  asio::awaitable<pb::BackendResult<void>> stop_advertising() override { co_return co_await inner_->stop_advertising(); }
  asio::awaitable<pb::BackendResult<void>> notify(core::Uuid c, core::Bytes v) override {
    co_return co_await inner_->notify(c, std::move(v));
  }
  asio::awaitable<void> stop() override { co_await inner_->stop(); }

 private:
  // The adapter finds the advertisement, subscribes to the input and sends its init sequence.
  static asio::awaitable<void> play_adapter(std::shared_ptr<FakeGattServer> server) {
    asio::steady_timer t{co_await asio::this_coro::executor};
    t.expires_after(std::chrono::milliseconds(50));
    (void)co_await t.async_wait(core::use_nothrow);
    if (!server->advertising()) co_return;
    server->central_subscribe(jp::input_characteristic_uuid(), true);
    for (const auto& step : device_joycon::gen2::clone_init_steps(true)) {
      t.expires_after(std::chrono::milliseconds(10));
      (void)co_await t.async_wait(core::use_nothrow);
      server->central_write(jp::command_characteristic_uuid(), device_joycon::gen2::clone_command_frame(step));
    }
  }

  std::shared_ptr<FakeGattServer> inner_;
  asio::any_io_executor ex_;
};

class HostBackend final : public pb::BleBackend {
 public:
  HostBackend(std::shared_ptr<FakeBle> ble, asio::any_io_executor ex)
      : ble_(std::move(ble)),
        server_(std::make_shared<HostedGattServer>(std::static_pointer_cast<FakeGattServer>(ble_->gatt_server()), ex)) {}
  std::shared_ptr<pb::Central> central() override { return ble_->central(); }
  std::shared_ptr<pb::GattServer> gatt_server() override { return server_; }

 private:
  std::shared_ptr<FakeBle> ble_;
  std::shared_ptr<pb::GattServer> server_;
};

}  // namespace

std::shared_ptr<pb::BleBackend> make_jc2_host_backend(std::shared_ptr<FakeBle> ble, asio::any_io_executor ex) {
  return std::make_shared<HostBackend>(std::move(ble), std::move(ex));
}

}  // namespace zv::testkit
