#include <zv/device_ondrel/client.hpp>

#include <fmt/args.h>
#include <fmt/format.h>

#include <zv/protocol/jc2.hpp>

namespace zv::device_ondrel::client {

namespace pj = zv::protocol::jc2;
using std::chrono::milliseconds;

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
    // A family query runs when a controller is coming up, while the adapter is busy with it.
    case S::QUERY_DEVICE_FAMILY:
      return milliseconds(3000);
    default:
      return milliseconds(500);
  }
}

std::string text_of(const OndrelDeviceError& error, const Request& request, milliseconds limit,
                    const FailureTexts& texts) {
  const std::string* pattern = nullptr;
  switch (error.kind) {
    case OndrelDeviceError::Kind::Unsendable:
      pattern = &texts.unsendable;
      break;
    case OndrelDeviceError::Kind::Link:
      pattern = &texts.link;
      break;
    case OndrelDeviceError::Kind::Timeout:
      pattern = &texts.timed_out;
      break;
    case OndrelDeviceError::Kind::Closed:
      pattern = &texts.closed;
      break;
    default:
      return error.message();
  }
  fmt::dynamic_format_arg_store<fmt::format_context> args;
  args.push_back(fmt::arg("error", error.text));
  args.push_back(fmt::arg("code", request.code));
  args.push_back(fmt::arg("ack", request.ack));
  args.push_back(fmt::arg("ms", limit.count()));
  return fmt::vformat(*pattern, args);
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

}  // namespace zv::device_ondrel::client
