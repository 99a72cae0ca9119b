#include <zv/device_ondrel/client.hpp>

#include <fmt/format.h>

#include <zv/ble/ondrel.hpp>
#include <zv/core/bytes.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/ondrel_binding.hpp>

namespace zv::device_ondrel::client {

namespace pj = zv::protocol::jc2;
namespace bo = zv::ble::ondrel;
using std::chrono::milliseconds;

std::expected<std::vector<std::uint8_t>, std::string> request_frame(const Request& r) {
  auto text = [](zv::ble::BleResult<core::Bytes> f) -> std::expected<std::vector<std::uint8_t>, std::string> {
    if (!f) return std::unexpected(f.error().message());
    return std::move(*f);
  };
  switch (r.channel) {
    case Channel::jc2:
      return text(bo::encode_jc2_request(r.code, r.params));
    case Channel::macro:
      return text(bo::encode_macro_request(r.code, r.params));
    case Channel::binding:
      return protocol::ondrel_binding::encode_binding_request({r.code, r.params});
    case Channel::dfu_control:
      return protocol::ondrel_binding::encode_dfu_control_request({r.code, r.params});
    case Channel::info:
      break;
  }
  return text(bo::encode_info_frame(r.code, r.params));
}

std::optional<Reply> answer_to(const Request& r, std::span<const std::uint8_t> frame) {
  switch (r.channel) {
    case Channel::jc2:
      if (auto ack = bo::decode_jc2_ack(frame); ack && ack->subcmd == r.code)
        return Reply{ack->status, std::move(ack->payload)};
      return std::nullopt;
    case Channel::macro:
      if (auto ack = bo::decode_macro_ack(frame); ack && ack->subcmd == r.code)
        return Reply{ack->status, std::move(ack->payload)};
      return std::nullopt;
    case Channel::binding:
      if (auto f = bo::decode_info_frame(frame);
          f.frame_type == protocol::ondrel_binding::binding_ack && f.payload.size() >= 2 && f.payload[1] == r.code)
        return Reply{f.payload[0], core::Bytes(f.payload.begin() + 2, f.payload.end())};
      return std::nullopt;
    case Channel::dfu_control:
      // An acknowledgement that echoes another command is a late one of an earlier request.
      if (auto f = bo::decode_info_frame(frame);
          f.frame_type == protocol::ondrel_binding::dfu_control_ack && (f.payload.size() < 2 || f.payload[1] == r.code))
        return Reply{f.payload.empty() ? std::uint8_t{0xFF} : f.payload[0], std::move(f.payload)};
      return std::nullopt;
    case Channel::info:
      break;
  }
  if (frame.empty()) return std::nullopt;
  auto f = bo::decode_info_frame(frame);
  const bool instead = r.instead != 0 && f.frame_type == r.instead;
  // Without a named acknowledgement, any acknowledgement type (0x80 and up) answers.
  if (!instead && (r.ack != 0 ? f.frame_type != r.ack : f.frame_type < 0x80)) return std::nullopt;
  const std::uint8_t status = f.payload.empty() ? 0xFF : f.payload[0];
  return Reply{status, std::move(f.payload), instead};
}

asio::awaitable<DeviceResult<Reply>> Exchange::follow_up(Request request, milliseconds) {
  co_return std::unexpected(
      OndrelDeviceError::unsendable(fmt::format("no answer to 0x{:02x} is awaited after the fact here", request.code)));
}

asio::awaitable<DeviceResult<Reply>> RecordingExchange::request(Request request, milliseconds limit) {
  last_ = Sent{request, limit};
  co_return co_await inner_.request(std::move(request), limit);
}

const Request& RecordingExchange::last_request() const {
  static const Request none;
  return last_ ? last_->request : none;
}

asio::awaitable<DeviceResult<Reply>> RecordingExchange::follow_up(Request request, milliseconds limit) {
  co_return co_await inner_.follow_up(std::move(request), limit);
}

milliseconds jc2_ack_timeout(std::uint8_t sub) {
  using S = pj::Jc2SubCommand;
  switch (static_cast<S>(sub)) {
    case S::DEACTIVATE:
    case S::DISCONNECT:
      return milliseconds(1000);
    case S::ACTIVATE:
      return milliseconds(2000);
    case S::READ_MAPPING:
    case S::WRITE_MAPPING:
    case S::MAPPING_V7_INFO:
    case S::READ_MAPPING_V7_CHUNK:
    case S::WRITE_MAPPING_V7_BEGIN:
    case S::WRITE_MAPPING_V7_CHUNK:
    case S::WRITE_MAPPING_V7_COMMIT:
    case S::RESET_MAPPING_V7:
      return milliseconds(3000);
    default:
      return milliseconds(500);
  }
}

asio::awaitable<DeviceResult<Reply>> jc2(Exchange& exchange, std::uint8_t sub, std::vector<std::uint8_t> params) {
  return jc2(exchange, sub, std::move(params), jc2_ack_timeout(sub));
}

asio::awaitable<DeviceResult<Reply>> jc2(Exchange& exchange, std::uint8_t sub, std::vector<std::uint8_t> params,
                                         milliseconds limit) {
  return exchange.request({.channel = Channel::jc2, .code = sub, .params = std::move(params)}, limit);
}

asio::awaitable<DeviceResult<Reply>> macro(Exchange& exchange, std::uint8_t sub, std::vector<std::uint8_t> params,
                                           milliseconds limit) {
  return exchange.request({.channel = Channel::macro, .code = sub, .params = std::move(params)}, limit);
}

asio::awaitable<DeviceResult<Reply>> info(Exchange& exchange, std::uint8_t type, std::uint8_t ack,
                                          std::vector<std::uint8_t> payload, milliseconds limit) {
  return exchange.request({.channel = Channel::info, .code = type, .params = std::move(payload), .ack = ack}, limit);
}

asio::awaitable<DeviceResult<protocol::chunked_transfer::Reply>> transfer_step(Exchange& exchange, Request request,
                                                                               milliseconds limit) {
  auto reply = co_await exchange.request(std::move(request), limit);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return protocol::chunked_transfer::Reply{.status = reply->status, .payload = std::move(reply->payload)};
}

}  // namespace zv::device_ondrel::client
