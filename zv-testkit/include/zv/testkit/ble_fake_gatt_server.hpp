#pragma once
// In-process GATT server: what the host publishes, with a remote central (the virtual adapter)
// that subscribes and writes through it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <zv/platform/ble.hpp>

namespace zv::testkit {

class FakeGattServer final : public platform::ble::GattServer {
 public:
  asio::awaitable<platform::ble::BackendResult<void>> publish(platform::ble::LocalService service,
                                                              platform::ble::GattServerHandlers handlers) override;
  asio::awaitable<platform::ble::BackendResult<void>> start_advertising(platform::ble::AdvertisementData data) override;
  asio::awaitable<platform::ble::BackendResult<void>> stop_advertising() override;
  asio::awaitable<platform::ble::BackendResult<void>> notify(core::Uuid characteristic, core::Bytes value) override;
  asio::awaitable<void> stop() override;

  // The remote central's side.
  void central_subscribe(const core::Uuid& characteristic, bool subscribed);
  void central_write(const core::Uuid& characteristic, core::Bytes value);
  // A read by the remote central: the host's read handler answers (empty without one).
  core::Bytes central_read(const core::Uuid& characteristic);
  // Called for each notification that reaches the subscribed central.
  void on_central_notification(std::function<void(const core::Uuid&, const core::Bytes&)> fn);

  std::optional<platform::ble::AdvertisementData> advertising() const;
  bool published() const;
  // How many times a host has published its service: a new host run, even between two looks.
  std::uint64_t publications() const;
  bool fail_notify = false;  // notifications fail at the stack
  // Notifications reach the central, and complete, only after this long (a slow radio).
  std::chrono::milliseconds notify_delay{0};

 private:
  mutable std::mutex m_;
  std::optional<platform::ble::LocalService> service_;
  platform::ble::GattServerHandlers handlers_;
  std::optional<platform::ble::AdvertisementData> adv_;
  std::set<core::Uuid> subscribed_;
  std::function<void(const core::Uuid&, const core::Bytes&)> sink_;
  std::uint64_t publications_ = 0;
};

}  // namespace zv::testkit
