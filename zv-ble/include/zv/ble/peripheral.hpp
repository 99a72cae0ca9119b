#pragma once
// The host as GATT server: its own service, the advertised UUID, INFO frames to and from the
// adapter, HID reports and the automatic REBOOT_ACK.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <zv/ble/device_mode.hpp>
#include <zv/ble/error.hpp>
#include <zv/core/async_broadcast.hpp>
#include <zv/core/bytes.hpp>
#include <zv/core/uuid.hpp>

namespace zv::platform::ble {
class GattServer;
}

namespace zv::ble::peripheral {

struct PeripheralConfig {
  std::string local_name;
  std::array<std::uint8_t, 8> session_key{};
  std::optional<core::Uuid> explicit_uuid;
  std::array<std::uint8_t, 8> device_id{};
  bool bonded = false;
  DeviceMode device_mode = DeviceMode::Kbm;
  std::array<std::uint8_t, 3> firmware_version{};
};

core::Uuid derive_service_uuid(const std::array<std::uint8_t, 8>& key);
core::Uuid advertised_uuid(const PeripheralConfig& config);
// 0x59 0x00, mode+1, bonded, version, device id.
std::array<std::uint8_t, 15> manufacturer_data_frame(const PeripheralConfig& config);

}  // namespace zv::ble::peripheral

namespace zv::ble::peripheral_host {

using peripheral::PeripheralConfig;

struct PeripheralEvent {
  struct AdapterState { bool powered = false; };
  struct Subscription { core::Uuid uuid; bool subscribed = false; };
  struct InfoRx { core::Bytes bytes; };
  struct RebootAckSent {};
  std::variant<AdapterState, Subscription, InfoRx, RebootAckSent> event;
};

struct PeripheralState;

class PeripheralHandle {
 public:
  const PeripheralConfig& config() const;
  bool is_subscribed(const core::Uuid& characteristic) const;
  core::BroadcastReceiver<core::Bytes> subscribe_info_rx() const;
  core::BroadcastReceiver<PeripheralEvent> subscribe_events() const;

  std::shared_ptr<PeripheralState> state;
};

// `server` is the stack's GATT server; `ex` is where the automatic REBOOT_ACK runs.
asio::awaitable<BleResult<PeripheralHandle>> start_peripheral(PeripheralConfig config,
                                                              std::shared_ptr<platform::ble::GattServer> server,
                                                              asio::any_io_executor ex);
asio::awaitable<BleResult<void>> stop_peripheral(PeripheralHandle handle);
asio::awaitable<BleResult<void>> notify_info_tx(const PeripheralHandle& handle, core::Bytes frame);
asio::awaitable<BleResult<void>> notify_hid_report(const PeripheralHandle& handle, core::Bytes report, DeviceMode mode);

// Waits until the adapter subscribed `characteristic` on the host's service: true once it has
// (or the event stream closed, after which nothing more can be learnt), false when `limit`
// passed first or the wait was cancelled.
asio::awaitable<bool> wait_subscribed(const PeripheralHandle& handle, core::Uuid characteristic,
                                      std::chrono::milliseconds limit);

}  // namespace zv::ble::peripheral_host
