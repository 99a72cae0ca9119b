#pragma once
// The running BLE daemon's one shared state: start options, start instant, the event
// broadcast (capacity 512) and three separately guarded values: the running peripheral, the
// device mode and the link status.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/ble/device_mode.hpp>
#include <zv/ble/error.hpp>
#include <zv/ble_daemon/rpc.hpp>
#include <zv/core/async_broadcast.hpp>
#include <zv/core/async_sync.hpp>
#include <zv/core/bytes.hpp>
#include <zv/core/time.hpp>

namespace zv::ble::peripheral_host {
class PeripheralHandle;
}

namespace zv::ble_daemon::state {

using zv::ble::DeviceMode;
using PeripheralHandle = zv::ble::peripheral_host::PeripheralHandle;

struct DaemonOptions {
  std::string local_name;
  std::optional<std::string> device_id;
  bool auto_reconnect = true;
  std::optional<std::string> session_key;
};

struct LinkStatus {
  std::set<std::string> subscribed;
  std::optional<core::UtcTime> last_info_rx_at;
  std::optional<core::UtcTime> last_subscription_change_at;
  std::optional<bool> adapter_powered;
};

struct PeripheralSummary {
  std::string advertised_uuid;
  std::string device_id;
  std::string device_mode;
  std::string local_name;
  bool bonded = false;
};

struct LinkSnapshot {
  std::vector<std::string> subscribed_chars;  // ascending byte order
  std::optional<core::UtcTime> last_info_rx_at;
  std::optional<core::UtcTime> last_subscription_change_at;
  bool connected = false;
  std::optional<bool> adapter_powered;
};

inline constexpr std::size_t event_capacity = 512;

class DaemonState {
 public:
  explicit DaemonState(DaemonOptions options);

  const DaemonOptions& options() const { return options_; }
  // Receives the events published after this call.
  core::BroadcastReceiver<rpc::RpcEvent> subscribe_events() const { return events_.subscribe(); }
  // Publishes to every current receiver and says how many; dropped when there is none. Never
  // waits.
  std::size_t publish(rpc::RpcEvent event) const { return events_.send(std::move(event)); }
  std::uint64_t uptime_ms() const;

  std::shared_ptr<const PeripheralHandle> peripheral() const;
  void set_peripheral(std::shared_ptr<const PeripheralHandle> p);
  DeviceMode device_mode() const;
  void set_device_mode(DeviceMode m);
  // None without a running peripheral. Takes the two values one after the other.
  std::optional<PeripheralSummary> advertised_uuid_text() const;
  LinkSnapshot subscribed_chars() const;
  void record_subscription(const std::string& characteristic, bool subscribed);
  void record_info_rx();
  void set_adapter_powered(bool powered);

  // The one exchange lock of the peripheral: every INFO request that waits for the adapter's
  // answer (Joy-Con 2 and macro requests, table transfers, mode switches, raw INFO sends) holds
  // it from its send to its answer, and an edit from its first read to its last write, so
  // exchanges of different connections never take each other's ACKs or interleave chunks.
  core::AsyncMutex& exchange_lock() const { return exchange_; }

  // --- Stopping ----------------------------------------------------------------------------
  // A request counts as in flight from when it is taken until its reply is written.
  class RequestToken {
   public:
    RequestToken(RequestToken&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
    RequestToken& operator=(RequestToken&&) = delete;
    RequestToken(const RequestToken&) = delete;
    RequestToken& operator=(const RequestToken&) = delete;
    ~RequestToken();

   private:
    friend class DaemonState;
    explicit RequestToken(const DaemonState* s) : state_(s) {}
    const DaemonState* state_;
  };
  // None once the daemon stops taking requests.
  std::optional<RequestToken> begin_request() const;
  void stop_requests();
  bool stopping() const;
  // Waits until no request is in flight, at most `limit`; true when none is left.
  asio::awaitable<bool> requests_finished(std::chrono::milliseconds limit) const;

  // Every HID report of the daemon goes out through here, one at a time: once the last report
  // (the shutdown's release) has been sent, the others fail with "daemon is shutting down", so
  // no report a request was still sending can reach the adapter after the release.
  asio::awaitable<ble::BleResult<void>> send_hid_report(const PeripheralHandle& p, core::Bytes report,
                                                        DeviceMode mode) const;
  asio::awaitable<ble::BleResult<void>> send_last_hid_report(const PeripheralHandle& p, core::Bytes report,
                                                             DeviceMode mode) const;

 private:
  const DaemonOptions options_;
  const std::chrono::steady_clock::time_point started_;
  core::Broadcast<rpc::RpcEvent> events_{event_capacity};
  // Plain locks: none is held across a wait, and each guards one value.
  mutable std::mutex peripheral_m_;
  std::shared_ptr<const PeripheralHandle> peripheral_;
  mutable std::mutex mode_m_;
  DeviceMode mode_ = DeviceMode::Kbm;
  mutable std::mutex link_m_;
  LinkStatus link_;
  mutable core::AsyncMutex exchange_;
  mutable std::mutex requests_m_;
  mutable std::size_t in_flight_ = 0;
  bool stopping_ = false;
  mutable core::Notify requests_done_;
  mutable core::AsyncMutex hid_;
  mutable bool hid_closed_ = false;  // guarded by hid_
};

}  // namespace zv::ble_daemon::state
