#pragma once
// Any GATT peripheral as a table: services of characteristics, each with a value the central
// can read, writes it records, and notifications the device sends on request. For the
// commands that reach a peripheral without knowing its protocol (listing, read, write,
// monitor).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zv/testkit/ble_fake.hpp>

namespace zv::testkit {

struct VirtualGattCharacteristic {
  core::Uuid uuid;
  std::uint8_t properties = 0;
  core::Bytes value;
};

struct VirtualGattService {
  core::Uuid uuid;
  std::vector<VirtualGattCharacteristic> characteristics;
};

struct VirtualGattConfig {
  std::string address = "C0:FF:EE:00:00:42";
  std::optional<std::string> name = "Thermo";
  std::int16_t rssi = -60;
  std::vector<std::pair<std::uint16_t, core::Bytes>> manufacturer_data;
  std::vector<VirtualGattService> services;
};

class VirtualGattDevice final : public FakeDevice {
 public:
  explicit VirtualGattDevice(VirtualGattConfig config);

  std::string id() const override;
  platform::ble::PeripheralProperties advertisement() const override;
  std::vector<platform::ble::Service> gatt_services() const override;
  void on_connect(std::shared_ptr<FakeLink> link) override;
  void on_disconnect() override;
  platform::ble::BackendResult<core::Bytes> on_read(const core::Uuid& characteristic) override;
  platform::ble::BackendResult<void> on_write(const core::Uuid& characteristic, core::Bytes value,
                                              platform::ble::WriteType type) override;
  void on_subscription(const core::Uuid& characteristic, bool subscribed) override;

  // Every write, in order, with its type.
  std::vector<std::pair<core::Bytes, platform::ble::WriteType>> writes(const core::Uuid& characteristic) const;
  // Whether a central subscribed the characteristic (and has not left).
  bool subscribed(const core::Uuid& characteristic) const;
  // Sends a notification to the connected central; false when none is connected.
  bool notify(const core::Uuid& characteristic, core::Bytes value);
  // Drops the link as a device going out of range does.
  void drop_link();

 private:
  VirtualGattConfig config_;
  mutable std::mutex m_;
  // Weak: the link owns this device, and a strong pointer back would keep both alive.
  std::weak_ptr<FakeLink> link_;
  std::map<core::Uuid, std::vector<std::pair<core::Bytes, platform::ble::WriteType>>> writes_;
  std::map<core::Uuid, bool> subscribed_;
};

}  // namespace zv::testkit
