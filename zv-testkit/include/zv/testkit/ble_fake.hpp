#pragma once
// In-process stand-in for the Bluetooth stack: a central whose one adapter sees the devices a
// test adds. Devices play the remote side; the link layer talks to them through the same
// platform interfaces it uses with the real stack.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <zv/platform/ble.hpp>

namespace zv::testkit {

class FakeLink;

// When a request reached the stack that serves it.
using ArrivalTime = std::chrono::steady_clock::time_point;

// The remote side of a fake peripheral. Called on the test's io_context.
class FakeDevice {
 public:
  virtual ~FakeDevice() = default;
  virtual std::string id() const = 0;
  virtual platform::ble::PeripheralProperties advertisement() const = 0;
  virtual std::vector<platform::ble::Service> gatt_services() const = 0;
  // A central connected; `link` sends notifications and can drop the connection.
  virtual void on_connect(std::shared_ptr<FakeLink> link) = 0;
  virtual void on_disconnect() = 0;
  virtual platform::ble::BackendResult<core::Bytes> on_read(const core::Uuid& characteristic) = 0;
  // `arrived`: when the write reached the stack (now for a write made in-process; the moment a
  // server took it off its socket otherwise). A device whose answer is due a fixed time after a
  // write (a reply delay that stands for a radio round trip) counts from it, so that the server's
  // own way to the device is inside the delay, as the way from antenna to firmware is inside a
  // real link's round trip.
  virtual platform::ble::BackendResult<void> on_write(const core::Uuid& characteristic, core::Bytes value,
                                                      platform::ble::WriteType type, ArrivalTime arrived) = 0;
  virtual void on_subscription(const core::Uuid& characteristic, bool subscribed) = 0;
};

// Faults of the stack itself, per peripheral.
struct FakePeripheralFaults {
  int connect_hangs = 0;           // this many connection attempts never complete
  bool connect_fails = false;      // every attempt fails at once
  bool disconnect_hangs = false;   // disconnection never completes
  std::vector<core::Uuid> failing_reads;
};

// What a device uses to reach its connected central.
class FakeLink {
 public:
  virtual ~FakeLink() = default;
  // Delivers a notification when the central subscribed `characteristic`; dropped otherwise.
  virtual void notify(const core::Uuid& characteristic, core::Bytes value) = 0;
  // The device drops the link: streams end, the peripheral reads as disconnected.
  virtual void drop() = 0;
  virtual asio::any_io_executor executor() const = 0;
};

// A central's write to `peripheral` that reached the stack at `arrived`: as `peripheral.write`,
// and a FakeBle peripheral hands `arrived` to its device. For a server that takes writes off a
// socket, on the executor of the backend that gave the peripheral.
asio::awaitable<platform::ble::BackendResult<void>> write_arrived(platform::ble::Peripheral& peripheral,
                                                                  platform::ble::Characteristic characteristic,
                                                                  core::Bytes value, platform::ble::WriteType type,
                                                                  ArrivalTime arrived);

class FakeBle final : public platform::ble::BleBackend {
 public:
  explicit FakeBle(asio::any_io_executor ex);
  ~FakeBle() override;
  std::shared_ptr<platform::ble::Central> central() override;
  std::shared_ptr<platform::ble::GattServer> gatt_server() override;

  void add_device(std::shared_ptr<FakeDevice> device, FakePeripheralFaults faults = {});
  // No adapter at all.
  void remove_adapter();
  // Counters for assertions about what the link layer did.
  int connect_calls(const std::string& id) const;
  int disconnect_calls(const std::string& id) const;

  struct State;

 private:
  std::shared_ptr<State> st_;
};

}  // namespace zv::testkit
