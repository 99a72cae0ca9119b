#include <zv/device_ondrel/usb_exchange.hpp>

#include <fmt/format.h>

#include <zv/protocol/jc2.hpp>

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

// The Joy-Con 2 sub-commands whose reply is a record (the queries, and the IMU settings, which
// the adapter answers with what it now holds): the adapter may send it as a Jc2Event. Every
// other sub-command is answered by an Ack only; an event that carries its sequence number is
// not its answer.
bool answered_by_record(std::uint8_t sub) {
  using S = protocol::jc2::Jc2SubCommand;
  switch (static_cast<S>(sub)) {
    case S::QUERY_DETAIL:
    case S::READ_MAPPING:
    case S::MAPPING_V7_INFO:
    case S::READ_MAPPING_V7_CHUNK:
    case S::QUERY_DEVICE_FAMILY:
    case S::QUERY_IMU_GESTURE_CONFIG:
    case S::SET_IMU_GESTURE_CONFIG:
    case S::QUERY_IMU_AIM_CONFIG:
    case S::SET_IMU_AIM_CONFIG:
    case S::QUERY_IMU_MOUSE_CONFIG:
    case S::SET_IMU_MOUSE_CONFIG:
      return true;
    default:
      return false;
  }
}

}  // namespace

asio::awaitable<DeviceResult<client::Reply>> UsbExchange::request(client::Request request,
                                                                  std::chrono::milliseconds limit) {
  if (request.channel == client::Channel::info || request.channel == client::Channel::binding)
    co_return std::unexpected(OndrelDeviceError::unsendable(
        fmt::format("{} 0x{:02x} is not carried over USB",
                    request.channel == client::Channel::info ? "INFO message" : "binding command", request.code)));
  const auto kind = request.channel == client::Channel::jc2 ? UsbMessageKind::Jc2Control : UsbMessageKind::MacroControl;
  const bool event_answers = kind == UsbMessageKind::Jc2Control && answered_by_record(request.code);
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
