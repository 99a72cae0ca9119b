#pragma once
// Any GATT peripheral as a table: services of characteristics, each with a value the central
// can read, writes it records, and notifications the device sends on request or, as a sensor
// does, by itself while a central listens. For the commands that reach a peripheral without
// knowing its protocol (listing, read, write, monitor).

#include <chrono>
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

// Readings a characteristic notifies by itself: while a central subscribes, one every `period`,
// in turn, starting over after the last (a thermometer measuring, a heart-rate belt worn).
struct VirtualGattReadings {
  core::Uuid characteristic;
  std::vector<core::Bytes> values;
  std::chrono::milliseconds period{100};
};

struct VirtualGattConfig {
  std::string address = "C0:FF:EE:00:00:42";
  std::optional<std::string> name = "Thermo";
  std::int16_t rssi = -60;
  std::vector<std::pair<std::uint16_t, core::Bytes>> manufacturer_data;
  std::vector<VirtualGattService> services;
  std::vector<VirtualGattReadings> readings;
};

// A health thermometer ("Thermo", C0:FF:EE:00:00:42) with its battery: the Health Thermometer
// service's Intermediate Temperature (notify) reports 36.5 to 36.9 °C every `period` while a
// central listens, its Temperature Measurement only indicates on request; the Battery Service's
// level (read, notify) stays at 90 %.
VirtualGattConfig thermometer_config(std::chrono::milliseconds period = std::chrono::milliseconds(100));
// Its UUIDs (the standard 16-bit ones in full form).
struct ThermometerUuids {
  core::Uuid service;                   // Health Thermometer, 0x1809
  core::Uuid temperature_measurement;   // 0x2A1C
  core::Uuid intermediate_temperature;  // 0x2A1E
  core::Uuid battery_service;           // 0x180F
  core::Uuid battery_level;             // 0x2A19
};
const ThermometerUuids& thermometer_uuids();

class VirtualGattDevice final : public FakeDevice {
 public:
  explicit VirtualGattDevice(VirtualGattConfig config);
  ~VirtualGattDevice() override;

  std::string id() const override;
  platform::ble::PeripheralProperties advertisement() const override;
  std::vector<platform::ble::Service> gatt_services() const override;
  void on_connect(std::shared_ptr<FakeLink> link) override;
  void on_disconnect() override;
  platform::ble::BackendResult<core::Bytes> on_read(const core::Uuid& characteristic) override;
  platform::ble::BackendResult<void> on_write(const core::Uuid& characteristic, core::Bytes value,
                                              platform::ble::WriteType type, ArrivalTime arrived) override;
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
  struct Reporter;

  VirtualGattConfig config_;
  mutable std::mutex m_;
  // The readings going out now, per characteristic.
  std::map<core::Uuid, std::shared_ptr<Reporter>> reporters_;
  // Weak: the link owns this device, and a strong pointer back would keep both alive.
  std::weak_ptr<FakeLink> link_;
  std::map<core::Uuid, std::vector<std::pair<core::Bytes, platform::ble::WriteType>>> writes_;
  std::map<core::Uuid, bool> subscribed_;
};

}  // namespace zv::testkit
