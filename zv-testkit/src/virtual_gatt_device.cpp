#include <zv/testkit/virtual_gatt_device.hpp>

#include <array>
#include <cstdio>

#include <asio/steady_timer.hpp>

namespace zv::testkit {

namespace pb = zv::platform::ble;

namespace {
// The platform layer names only the bits the link layer reads.
constexpr std::uint8_t prop_indicate = 0x20;

core::Uuid standard_uuid(std::uint16_t short_uuid) {
  std::array<std::uint8_t, 16> b{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                 0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};
  b[2] = static_cast<std::uint8_t>(short_uuid >> 8);
  b[3] = static_cast<std::uint8_t>(short_uuid & 0xff);
  return core::Uuid(b);
}

// An IEEE 11073 FLOAT of `tenths` / 10 °C after the flags byte (Celsius, no time stamp, no type).
core::Bytes temperature_reading(int tenths) {
  return {0x00, static_cast<std::uint8_t>(tenths & 0xff), static_cast<std::uint8_t>((tenths >> 8) & 0xff), 0x00,
          0xff};
}
}  // namespace

const ThermometerUuids& thermometer_uuids() {
  static const ThermometerUuids u{standard_uuid(0x1809), standard_uuid(0x2a1c), standard_uuid(0x2a1e),
                                  standard_uuid(0x180f), standard_uuid(0x2a19)};
  return u;
}

VirtualGattConfig thermometer_config(std::chrono::milliseconds period) {
  const auto& u = thermometer_uuids();
  VirtualGattConfig c;
  c.name = "Thermo";
  c.services = {{u.service,
                 {{u.temperature_measurement, prop_indicate, temperature_reading(365)},
                  {u.intermediate_temperature, pb::prop_notify, {}}}},
                {u.battery_service, {{u.battery_level, pb::prop_read | pb::prop_notify, {90}}}}};
  VirtualGattReadings intermediate{u.intermediate_temperature, {}, period};
  for (int t = 365; t <= 369; ++t) intermediate.values.push_back(temperature_reading(t));
  c.readings.push_back(std::move(intermediate));
  return c;
}

struct VirtualGattDevice::Reporter {
  explicit Reporter(asio::any_io_executor ex) : timer(std::move(ex)) {}
  asio::steady_timer timer;
  std::weak_ptr<FakeLink> link;
  VirtualGattReadings readings;
  std::size_t next = 0;

  // Weak: the device owns its reporters; one it let go of sends nothing more.
  static void schedule(const std::shared_ptr<Reporter>& r) {
    r->timer.expires_after(r->readings.period);
    r->timer.async_wait([weak = std::weak_ptr<Reporter>(r)](std::error_code ec) {
      auto self = weak.lock();
      if (ec || !self) return;
      auto link = self->link.lock();
      if (!link) return;
      const auto& values = self->readings.values;
      link->notify(self->readings.characteristic, values[self->next++ % values.size()]);
      schedule(self);
    });
  }
};

VirtualGattDevice::VirtualGattDevice(VirtualGattConfig config) : config_(std::move(config)) {}

VirtualGattDevice::~VirtualGattDevice() = default;

std::string VirtualGattDevice::id() const { return config_.address; }

pb::PeripheralProperties VirtualGattDevice::advertisement() const {
  pb::PeripheralProperties p;
  p.local_name = config_.name;
  p.rssi = config_.rssi;
  p.manufacturer_data = config_.manufacturer_data;
  std::array<std::uint8_t, 6> address{};
  unsigned parts[6] = {};
  if (std::sscanf(config_.address.c_str(), "%x:%x:%x:%x:%x:%x", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                  &parts[5]) == 6) {
    for (int i = 0; i < 6; ++i) address[i] = static_cast<std::uint8_t>(parts[i]);
    p.address = address;
  }
  for (const auto& s : config_.services) p.services.push_back(s.uuid);
  return p;
}

std::vector<pb::Service> VirtualGattDevice::gatt_services() const {
  std::vector<pb::Service> out;
  for (const auto& s : config_.services) {
    pb::Service svc{.uuid = s.uuid, .primary = true, .characteristics = {}};
    for (const auto& c : s.characteristics) svc.characteristics.push_back({c.uuid, s.uuid, c.properties, {}});
    out.push_back(std::move(svc));
  }
  return out;
}

void VirtualGattDevice::on_connect(std::shared_ptr<FakeLink> link) {
  std::lock_guard lk(m_);
  link_ = std::move(link);
}

void VirtualGattDevice::on_disconnect() {
  std::lock_guard lk(m_);
  link_.reset();
  subscribed_.clear();
  reporters_.clear();
}

pb::BackendResult<core::Bytes> VirtualGattDevice::on_read(const core::Uuid& ch) {
  std::lock_guard lk(m_);
  for (const auto& s : config_.services)
    for (const auto& c : s.characteristics)
      if (c.uuid == ch && (c.properties & pb::prop_read)) return c.value;
  return std::unexpected(pb::BleBackendError{"read not permitted"});
}

pb::BackendResult<void> VirtualGattDevice::on_write(const core::Uuid& ch, core::Bytes value, pb::WriteType type,
                                                    ArrivalTime) {
  std::lock_guard lk(m_);
  for (auto& s : config_.services)
    for (auto& c : s.characteristics)
      if (c.uuid == ch && (c.properties & (pb::prop_write | pb::prop_write_without_response))) {
        c.value = value;
        writes_[ch].emplace_back(std::move(value), type);
        return {};
      }
  return std::unexpected(pb::BleBackendError{"write not permitted"});
}

void VirtualGattDevice::on_subscription(const core::Uuid& ch, bool on) {
  std::lock_guard lk(m_);
  subscribed_[ch] = on;
  reporters_.erase(ch);
  auto link = link_.lock();
  if (!on || !link) return;
  for (const auto& r : config_.readings) {
    if (r.characteristic != ch || r.values.empty() || r.period.count() <= 0) continue;
    auto reporter = std::make_shared<Reporter>(link->executor());
    reporter->link = link;
    reporter->readings = r;
    Reporter::schedule(reporter);
    reporters_[ch] = std::move(reporter);
  }
}

std::vector<std::pair<core::Bytes, pb::WriteType>> VirtualGattDevice::writes(const core::Uuid& ch) const {
  std::lock_guard lk(m_);
  auto it = writes_.find(ch);
  return it == writes_.end() ? std::vector<std::pair<core::Bytes, pb::WriteType>>{} : it->second;
}

bool VirtualGattDevice::subscribed(const core::Uuid& ch) const {
  std::lock_guard lk(m_);
  auto it = subscribed_.find(ch);
  return it != subscribed_.end() && it->second;
}

bool VirtualGattDevice::notify(const core::Uuid& ch, core::Bytes value) {
  std::shared_ptr<FakeLink> link;
  {
    std::lock_guard lk(m_);
    link = link_.lock();
  }
  if (!link) return false;
  link->notify(ch, std::move(value));
  return true;
}

void VirtualGattDevice::drop_link() {
  std::shared_ptr<FakeLink> link;
  {
    std::lock_guard lk(m_);
    link = link_.lock();
  }
  if (link) link->drop();
}

}  // namespace zv::testkit
