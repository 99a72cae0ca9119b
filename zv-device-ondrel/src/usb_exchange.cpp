#include <zv/device_ondrel/usb_exchange.hpp>

#include <fmt/format.h>

namespace zv::device_ondrel::usb_control {

DeviceResult<UsbMessageKind> acked_kind(DeviceResult<std::vector<std::uint8_t>> payload,
                                        std::optional<UsbMessageKind> fallback) {
  if (!payload) return std::unexpected(std::move(payload.error()));
  auto kind = protocol::ondrel_usb::parse_ack_payload(*payload);
  if (kind) return *kind;
  if (fallback) return *fallback;
  return std::unexpected(OndrelDeviceError::protocol(kind.error()));
}

namespace {

const char* not_carried_name(client::Channel channel) {
  switch (channel) {
    case client::Channel::info:
      return "INFO message";
    case client::Channel::binding:
      return "binding command";
    default:
      return "DFU control command";
  }
}

}  // namespace

asio::awaitable<DeviceResult<client::Reply>> UsbExchange::request(client::Request request,
                                                                  std::chrono::milliseconds limit) {
  if (request.channel != client::Channel::jc2 && request.channel != client::Channel::macro)
    co_return std::unexpected(OndrelDeviceError::unsendable(
        fmt::format("{} 0x{:02x} is not carried over USB", not_carried_name(request.channel), request.code)));
  const auto kind = request.channel == client::Channel::jc2 ? UsbMessageKind::Jc2Control : UsbMessageKind::MacroControl;
  const bool event_answers = kind == UsbMessageKind::Jc2Control && request.record;
  auto accept = [event_answers](const OndrelUsbFrame& f) {
    return f.kind == UsbMessageKind::Ack || (event_answers && f.kind == UsbMessageKind::Jc2Event);
  };
  request.params.insert(request.params.begin(), request.code);
  auto rx = client_.link().subscribe();
  auto seq = co_await send_request(client_, kind, std::move(request.params));
  if (!seq) co_return std::unexpected(seq.error());
  auto reply = co_await wait_reply(client_, rx, *seq, limit, accept);
  if (!reply) co_return std::unexpected(reply.error());
  co_return client::Reply{0, std::move(reply->payload)};
}

}  // namespace zv::device_ondrel::usb_control
