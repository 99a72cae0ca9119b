#pragma once
// The adapter client's carrier over the USB vendor channel: a Joy-Con 2 request travels as a
// Jc2Control frame ([sub-command][parameters]) answered by an Ack (a request that asks for a
// record also by a Jc2Event under its number), a macro request as a MacroControl frame answered
// by an Ack (usb_control.hpp has the exchange). The adapter
// refuses with a Nack (the Rejected error), never with a status: every reply has status 0 and
// the frame's payload. INFO messages do not travel over USB (the Unsendable error).

#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/usb_control.hpp>

namespace zv::device_ondrel::usb_control {

// The kind an Ack's payload names, of a reply that came; `fallback` when it names none (the
// Protocol error without one).
DeviceResult<UsbMessageKind> acked_kind(DeviceResult<std::vector<std::uint8_t>> payload,
                                        std::optional<UsbMessageKind> fallback = std::nullopt);

class UsbExchange final : public client::Exchange {
 public:
  explicit UsbExchange(UsbControlClient& client) : client_(client) {}
  asio::awaitable<DeviceResult<client::Reply>> request(client::Request request,
                                                       std::chrono::milliseconds limit) override;

 private:
  UsbControlClient& client_;
};

}  // namespace zv::device_ondrel::usb_control
