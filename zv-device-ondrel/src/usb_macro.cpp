#include <zv/device_ondrel/usb_macro.hpp>

#include <zv/device_ondrel/macro_transfer.hpp>
#include <zv/device_ondrel/usb_exchange.hpp>

namespace zv::device_ondrel::usb_control {

namespace mt = zv::device_ondrel::macro_transfer;
using protocol::ondrel_macro::OndrelMacroV1Config;

namespace {

constexpr mt::Texts usb_texts{.info_decode = "invalid Ondrel macro info: ",
                          .bad_chunk = "bad Ondrel macro chunk: ",
                          .blob_decode = "invalid Ondrel macro config: ",
                          .invalid_config = "invalid Ondrel macro config: "};

// A fault of the transfer itself is the info-parse error with its text.
OndrelDeviceError device_error(mt::Failure f) {
  if (f.device) return std::move(*f.device);
  return OndrelDeviceError{.kind = OndrelDeviceError::Kind::InfoParse, .text = std::move(f.text)};
}

}  // namespace

asio::awaitable<DeviceResult<UsbMessageKind>> check_macro_response_kind(UsbControlClient& client,
                                                                        std::chrono::nanoseconds limit,
                                                                        std::vector<std::uint8_t> payload) {
  if (payload.empty()) co_return std::unexpected(OndrelDeviceError::unsendable("empty macro request"));
  UsbExchange usb(client);
  const client::Request request{.channel = client::Channel::macro,
                                .code = payload[0],
                                .params = std::vector<std::uint8_t>(payload.begin() + 1, payload.end())};
  auto ack = co_await usb.request(request, std::chrono::ceil<std::chrono::milliseconds>(limit));
  if (!ack) co_return std::unexpected(std::move(ack.error()));
  co_return acked_kind(std::move(ack->payload), UsbMessageKind::MacroControl);
}

asio::awaitable<DeviceResult<OndrelMacroV1Config>> read_macro_config(UsbControlClient& client,
                                                                     std::chrono::nanoseconds limit) {
  UsbExchange usb(client);
  const auto exchange = mt::steps(usb, std::chrono::ceil<std::chrono::milliseconds>(limit));
  auto config = co_await mt::read_config(exchange, usb_texts);
  if (!config) co_return std::unexpected(device_error(std::move(config.error())));
  co_return std::move(*config);
}

asio::awaitable<DeviceResult<UsbMessageKind>> write_macro_config(UsbControlClient& client,
                                                                 std::chrono::nanoseconds limit,
                                                                 const OndrelMacroV1Config& config) {
  UsbExchange usb(client);
  const auto exchange = mt::steps(usb, std::chrono::ceil<std::chrono::milliseconds>(limit));
  auto committed = co_await mt::write_config(exchange, config, usb_texts);
  if (!committed) co_return std::unexpected(device_error(std::move(committed.error())));
  co_return acked_kind(std::move(*committed), UsbMessageKind::MacroControl);
}

}  // namespace zv::device_ondrel::usb_control
