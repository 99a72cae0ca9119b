#include <zv/device_ondrel/usb_jc2.hpp>

namespace zv::device_ondrel::usb_control {

namespace j = zv::protocol::jc2;

OndrelDeviceError jc2_protocol_error(j::Jc2ProtocolError e) {
  OndrelDeviceError out;
  out.kind = OndrelDeviceError::Kind::Jc2Protocol;
  out.jc2 = std::move(e);
  return out;
}

asio::awaitable<DeviceResult<void>> send_jc2_control(UsbControlClient& client, std::chrono::nanoseconds limit,
                                                     std::vector<std::uint8_t> frame) {
  auto acked = co_await acknowledged(client, UsbMessageKind::Jc2Control, std::move(frame), limit);
  if (!acked) co_return std::unexpected(acked.error());
  co_return DeviceResult<void>{};
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> jc2_query(UsbControlClient& client,
                                                                   std::chrono::nanoseconds limit,
                                                                   std::vector<std::uint8_t> frame) {
  auto rx = client.link().subscribe();
  auto seq = co_await send_request(client, UsbMessageKind::Jc2Control, std::move(frame));
  if (!seq) co_return std::unexpected(seq.error());
  auto is_reply = [](const OndrelUsbFrame& f) {
    return f.kind == UsbMessageKind::Ack || f.kind == UsbMessageKind::Jc2Event;
  };
  auto reply = co_await wait_reply(client, rx, *seq, limit, is_reply);
  if (!reply) co_return std::unexpected(reply.error());
  co_return std::move(reply->payload);
}

asio::awaitable<DeviceResult<j::Jc2Status>> query_jc2_status(UsbControlClient& client, std::chrono::nanoseconds limit) {
  auto frame = j::encode_command_frame(j::Jc2SubCommand::QUERY_DETAIL, {});
  auto payload = co_await jc2_query(client, limit, std::move(frame));
  if (!payload) co_return std::unexpected(payload.error());
  auto s = j::parse_status_payload(*payload);
  if (!s) co_return std::unexpected(jc2_protocol_error(s.error()));
  co_return *s;
}

asio::awaitable<DeviceResult<std::pair<j::Jc2ParserFamily, j::Jc2ParserFamily>>> query_jc2_family(
    UsbControlClient& client, std::chrono::nanoseconds limit) {
  auto frame = j::encode_command_frame(j::Jc2SubCommand::QUERY_DEVICE_FAMILY, {});
  auto payload = co_await jc2_query(client, limit, std::move(frame));
  if (!payload) co_return std::unexpected(payload.error());
  auto f = j::parse_device_family_payload(*payload);
  if (!f) co_return std::unexpected(jc2_protocol_error(f.error()));
  co_return *f;
}

}  // namespace zv::device_ondrel::usb_control
