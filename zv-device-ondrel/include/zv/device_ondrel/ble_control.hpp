#pragma once
// The adapter client's carrier over the control characteristics of an adapter in persistent
// Peripheral DFU mode, reached as central: a DFU control command is written (with response) to
// the control request characteristic of the handshake service and acknowledged by a
// notification on its control response characteristic. Each request finds the two
// characteristics, subscribes the response and listens from before the write; an acknowledgement
// of another command is a late one and is passed over. The link's failures are Link with their
// text, the end of the notifications is Closed; other channels are Unsendable.

#include <chrono>
#include <memory>

#include <asio/awaitable.hpp>

#include <zv/device_ondrel/client.hpp>

namespace zv::platform::ble {
class Peripheral;
}

namespace zv::device_ondrel::ble_control {

class ControlExchange final : public client::Exchange {
 public:
  // `peripheral` is connected.
  explicit ControlExchange(std::shared_ptr<zv::platform::ble::Peripheral> peripheral)
      : peripheral_(std::move(peripheral)) {}
  asio::awaitable<DeviceResult<client::Reply>> request(client::Request request,
                                                       std::chrono::milliseconds limit) override;

 private:
  std::shared_ptr<zv::platform::ble::Peripheral> peripheral_;
};

}  // namespace zv::device_ondrel::ble_control
