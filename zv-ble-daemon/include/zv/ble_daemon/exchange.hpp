#pragma once
// The adapter client's carrier over a running BLE daemon: each request goes out through the
// daemon's `ondrel.send_info`, and its acknowledgement comes back as an `info_rx` event (the
// frame in hex) on an event subscription taken before the send, so an acknowledgement that
// comes at once is not missed.

#include <chrono>

#include <asio/awaitable.hpp>

#include <zv/device_ondrel/client.hpp>

namespace zv::ble_daemon::exchange {

namespace adapter = zv::device_ondrel::client;

// Requests through the daemon that `ble_daemon::client` finds. Errors: Unsendable (the request
// does not fit a frame; nothing is sent), Link (the daemon could not be reached or subscribed
// to, or `ondrel.send_info` failed within `send_bound`: the client's text), Timeout (no
// acknowledgement within `limit` after the send), Closed (the daemon closed the event
// connection first). Frames of other connections' exchanges that come meanwhile are passed
// over as the host carrier passes them.
class DaemonExchange final : public adapter::Exchange {
 public:
  explicit DaemonExchange(std::chrono::milliseconds send_bound = std::chrono::seconds(5));
  asio::awaitable<device_ondrel::DeviceResult<adapter::Reply>> request(adapter::Request request,
                                                                       std::chrono::milliseconds limit) override;

 private:
  std::chrono::milliseconds send_bound_;
};

}  // namespace zv::ble_daemon::exchange
