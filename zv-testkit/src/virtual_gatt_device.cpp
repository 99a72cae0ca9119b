#include <zv/testkit/virtual_gatt_device.hpp>

#include <cstdio>

namespace zv::testkit {

namespace pb = zv::platform::ble;

VirtualGattDevice::VirtualGattDevice(VirtualGattConfig config) : config_(std::move(config)) {}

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
}

pb::BackendResult<core::Bytes> VirtualGattDevice::on_read(const core::Uuid& ch) {
  std::lock_guard lk(m_);
  for (const auto& s : config_.services)
    for (const auto& c : s.characteristics)
      if (c.uuid == ch && (c.properties & pb::prop_read)) return c.value;
  return std::unexpected(pb::BleBackendError{"read not permitted"});
}

pb::BackendResult<void> VirtualGattDevice::on_write(const core::Uuid& ch, core::Bytes value, pb::WriteType type) {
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
