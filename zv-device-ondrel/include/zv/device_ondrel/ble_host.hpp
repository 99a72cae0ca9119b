#pragma once
// The adapter client's carrier over the BLE peripheral host: requests go out as INFO frames
// notified on INFO_TX, acknowledgements come back on INFO_RX. The one request/acknowledgement
// wait of the BLE side: the daemon's peripheral, the local session's, and each run of the
// commands that start a peripheral of their own.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <zv/ble/host_target.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/core/async_broadcast.hpp>
#include <zv/core/bytes.hpp>
#include <zv/device_ondrel/client.hpp>

namespace zv::platform::ble {
class GattServer;
}

namespace zv::device_ondrel::ble_host {

using zv::ble::peripheral_host::PeripheralHandle;

// What an exchange shows a front end that prints frames: the request frame once sent, each
// INFO_RX frame it passes over, and the acknowledgement it takes.
struct Observer {
  std::function<void(std::span<const std::uint8_t> frame)> sent;
  std::function<void(std::span<const std::uint8_t> frame)> skipped;
  std::function<void(std::span<const std::uint8_t> frame)> accepted;
};

struct Options {
  // Before each request, wait silently up to this long for the adapter to subscribe INFO_TX
  // (the request goes out either way); none: send at once.
  std::optional<std::chrono::milliseconds> subscribe_bound;
  Observer observer;
};

// Requests over a running peripheral. INFO_RX is listened to from before the send, so an
// acknowledgement that comes at once is not missed; frames already waiting count even when the
// limit is zero. A listener that falls behind skips what it lost and keeps waiting until the
// deadline (the lost frames may have held the acknowledgement, but the link still stands).
class PeripheralExchange final : public client::Exchange {
 public:
  explicit PeripheralExchange(PeripheralHandle handle, Options options = {});
  asio::awaitable<DeviceResult<client::Reply>> request(client::Request request,
                                                       std::chrono::milliseconds limit) override;
  // On the listener of the last request that ended, which keeps listening (Unsendable before
  // any request); not while another request of this exchange is under way.
  asio::awaitable<DeviceResult<client::Reply>> follow_up(client::Request request,
                                                         std::chrono::milliseconds limit) override;
  const PeripheralHandle& handle() const { return handle_; }

 private:
  PeripheralHandle handle_;
  Options options_;
  std::optional<core::BroadcastReceiver<core::Bytes>> last_rx_;
};

// The request's frame notified on INFO_TX (Unsendable, Link), shown to `observer.sent`. For a
// front end whose request may be answered in more than one way: it takes its receiver first.
asio::awaitable<DeviceResult<void>> send(const PeripheralHandle& handle, const client::Request& request,
                                         const Observer& observer = {});

// The wait of a request on the caller's INFO_RX receiver (taken before the send): the first
// frame that acknowledges `request`, as above. Timeout when `limit` passes (frames already
// waiting are looked at first), Closed when the receiver's broadcast ends.
asio::awaitable<DeviceResult<client::Reply>> await_reply(core::BroadcastReceiver<core::Bytes>& rx,
                                                         const client::Request& request,
                                                         std::chrono::milliseconds limit,
                                                         const Observer& observer = {});
// The same for the first frame that answers any of `requests`: its index and the reply.
asio::awaitable<DeviceResult<std::pair<std::size_t, client::Reply>>> await_first(
    core::BroadcastReceiver<core::Bytes>& rx, std::span<const client::Request> requests,
    std::chrono::milliseconds limit, const Observer& observer = {});

// The commands that run a peripheral of their own for their requests: the peripheral started
// for the target (resolved here: "start peripheral: no Bluetooth GATT server",
// "start peripheral: {error}", or the resolution's text).
asio::awaitable<std::expected<std::pair<PeripheralHandle, zv::ble::peripheral::PeripheralConfig>, std::string>>
start_for_target(const zv::ble::host_target::HostTarget& target, std::shared_ptr<zv::platform::ble::GattServer> gatt,
                 asio::any_io_executor executor);
// Whether the adapter wrote anything on INFO_RX before `deadline`: it does so once it is linked.
asio::awaitable<bool> wait_first_write(const PeripheralHandle& handle, std::chrono::steady_clock::time_point deadline);

}  // namespace zv::device_ondrel::ble_host
