#pragma once
// Virtual Joy-Con 2 controllers for the in-process Bluetooth fake: an original controller that
// advertises the Nintendo signature and streams 62-byte input notifications once subscribed, a
// third-party clone with its own GATT layout that streams only after its five-command init, and
// the adapter's side of the Joy-Con 2 simulator (subscribes and writes the init sequence).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include <zv/core/bytes.hpp>
#include <zv/testkit/ble_fake.hpp>

namespace zv::testkit {

class FakeBle;

// The GATT layout of the virtual original controller.
core::Uuid jc2_service_uuid();
core::Uuid jc2_input_uuid();
core::Uuid jc2_command_uuid();

struct VirtualJoycon2Options {
  std::string id = "AA:BB:CC:00:00:01";
  std::optional<std::string> name = "Joy-Con (L)";
  std::int16_t rssi = -48;
  std::chrono::milliseconds period{20};
  // Notifications sent per subscription before the device falls silent; 0: no end.
  std::size_t limit = 0;
};

// Streams, once its input characteristic is subscribed: frame k carries the buttons 0x000005
// on even k and 0x000006 on odd k, the left stick at (2048 + k, 1024), an IMU sample with
// accel (100, -100, 4096), and after every fourth frame a 61-byte notification that no decoder
// takes.
class VirtualJoycon2 final : public FakeDevice {
 public:
  explicit VirtualJoycon2(VirtualJoycon2Options options = {});
  std::string id() const override;
  platform::ble::PeripheralProperties advertisement() const override;
  std::vector<platform::ble::Service> gatt_services() const override;
  void on_connect(std::shared_ptr<FakeLink> link) override;
  void on_disconnect() override;
  platform::ble::BackendResult<core::Bytes> on_read(const core::Uuid& characteristic) override;
  platform::ble::BackendResult<void> on_write(const core::Uuid& characteristic, core::Bytes value,
                                              platform::ble::WriteType type, ArrivalTime arrived) override;
  void on_subscription(const core::Uuid& characteristic, bool subscribed) override;

  // The 62-byte notification of frame k.
  static core::Bytes frame(std::uint64_t k);
  int subscriptions() const { return subscriptions_.load(); }

  struct Stream;

 private:
  VirtualJoycon2Options opt_;
  std::shared_ptr<FakeLink> link_;
  std::shared_ptr<Stream> stream_;
  std::atomic<int> subscriptions_{0};
};

struct VirtualCloneOptions {
  std::string id = "AA:BB:CC:00:00:02";
  std::string name = "Joy-Con 2 (R)";
  std::int16_t rssi = -52;
  std::chrono::milliseconds period{20};
  bool has_write_characteristic = true;
  // Writes to the command characteristic fail (the init cannot complete).
  bool refuse_writes = false;
};

// A third-party controller: a vendor service with the clone write characteristic
// (write, write without response) and an input characteristic (notify), plus a battery
// service. Once the five init frames have arrived in order, it streams 48-byte input
// notifications: counter k, the right side's A button on odd k, the stick at its centre
// (2048, 2048) for the first ten frames and at (4095, 2048) after, motion counters advancing by
// 50 per frame, accelerometer (10, 20, 30); every fifth notification is 6 bytes long.
class VirtualCloneJoycon final : public FakeDevice {
 public:
  explicit VirtualCloneJoycon(VirtualCloneOptions options = {});
  std::string id() const override;
  platform::ble::PeripheralProperties advertisement() const override;
  std::vector<platform::ble::Service> gatt_services() const override;
  void on_connect(std::shared_ptr<FakeLink> link) override;
  void on_disconnect() override;
  platform::ble::BackendResult<core::Bytes> on_read(const core::Uuid& characteristic) override;
  platform::ble::BackendResult<void> on_write(const core::Uuid& characteristic, core::Bytes value,
                                              platform::ble::WriteType type, ArrivalTime arrived) override;
  void on_subscription(const core::Uuid& characteristic, bool subscribed) override;

  static core::Uuid input_uuid();
  static core::Uuid write_uuid();
  // The frames written so far, in order.
  std::vector<core::Bytes> init_writes() const;
  std::optional<platform::ble::WriteType> last_write_type() const;

  struct Stream;

 private:
  void maybe_stream();
  VirtualCloneOptions opt_;
  mutable std::mutex m_;
  std::shared_ptr<FakeLink> link_;
  std::shared_ptr<Stream> stream_;
  bool subscribed_ = false;
  std::vector<core::Bytes> writes_;
  std::optional<platform::ble::WriteType> write_type_;
};

// A BLE backend whose central is `ble`'s and whose GATT server is `ble`'s own, with the
// adapter's side of the Joy-Con 2 simulator behind it: when the host starts advertising, the
// "adapter" subscribes to the input characteristic and writes the five init commands.
std::shared_ptr<platform::ble::BleBackend> make_jc2_host_backend(std::shared_ptr<FakeBle> ble,
                                                                 asio::any_io_executor ex);

}  // namespace zv::testkit
