#include <zv/device_ondrel/usb_macro.hpp>

#include <zv/device_ondrel/macro_transfer.hpp>

namespace zv::device_ondrel::usb_control {

namespace om = zv::protocol::ondrel_macro;
namespace ou = zv::protocol::ondrel_usb;
namespace mt = zv::device_ondrel::macro_transfer;

namespace {

const mt::Texts usb_texts{.info_decode = "invalid Ondrel macro info: ",
                          .bad_chunk = "bad Ondrel macro chunk: ",
                          .blob_decode = "invalid Ondrel macro config: ",
                          .invalid_config = "invalid Ondrel macro config: "};

// Every step as one MacroControl request; an Ack is the answer, a Nack the Rejected error.
mt::Exchange usb_exchange(UsbControlClient& client, std::chrono::nanoseconds limit) {
  return [&client, limit](std::uint8_t sub,
                          std::vector<std::uint8_t> params) -> asio::awaitable<std::expected<mt::Reply, mt::Failure>> {
    params.insert(params.begin(), sub);
    auto ack = co_await macro_query(client, limit, std::move(params));
    if (!ack) co_return std::unexpected(mt::Failure{ack.error().message(), ack.error()});
    co_return mt::Reply{0, std::move(*ack)};
  };
}

// A fault of the transfer itself is the info-parse error with its text.
OndrelDeviceError device_error(mt::Failure f) {
  if (f.device) return std::move(*f.device);
  return OndrelDeviceError{.kind = OndrelDeviceError::Kind::InfoParse, .text = std::move(f.text)};
}

}  // namespace

asio::awaitable<DeviceResult<OndrelUsbFrame>> macro_transact(UsbControlClient& client, std::chrono::nanoseconds limit,
                                                             std::vector<std::uint8_t> payload) {
  auto rx = client.link().subscribe();
  auto seq = co_await send_request(client, UsbMessageKind::MacroControl, std::move(payload));
  if (!seq) co_return std::unexpected(seq.error());
  auto is_ack = [](const OndrelUsbFrame& f) { return f.kind == UsbMessageKind::Ack; };
  co_return co_await wait_reply(client, rx, *seq, limit, is_ack);
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> macro_query(UsbControlClient& client,
                                                                     std::chrono::nanoseconds limit,
                                                                     std::vector<std::uint8_t> payload) {
  auto ack = co_await macro_transact(client, limit, std::move(payload));
  if (!ack) co_return std::unexpected(ack.error());
  co_return std::move(ack->payload);
}

asio::awaitable<DeviceResult<UsbMessageKind>> check_macro_response_kind(UsbControlClient& client,
                                                                        std::chrono::nanoseconds limit,
                                                                        std::vector<std::uint8_t> payload) {
  auto ack = co_await macro_query(client, limit, std::move(payload));
  if (!ack) co_return std::unexpected(ack.error());
  auto kind = ou::parse_ack_payload(*ack);
  co_return kind ? *kind : UsbMessageKind::MacroControl;
}

asio::awaitable<DeviceResult<om::OndrelMacroV1Config>> read_macro_config(UsbControlClient& client,
                                                                         std::chrono::nanoseconds limit) {
  const auto exchange = usb_exchange(client, limit);
  auto config = co_await mt::read_config(exchange, usb_texts);
  if (!config) co_return std::unexpected(device_error(std::move(config.error())));
  co_return std::move(*config);
}

asio::awaitable<DeviceResult<UsbMessageKind>> write_macro_config(UsbControlClient& client,
                                                                 std::chrono::nanoseconds limit,
                                                                 const om::OndrelMacroV1Config& config) {
  const auto exchange = usb_exchange(client, limit);
  auto committed = co_await mt::write_config(exchange, config, usb_texts);
  if (!committed) co_return std::unexpected(device_error(std::move(committed.error())));
  auto kind = ou::parse_ack_payload(*committed);
  co_return kind ? *kind : UsbMessageKind::MacroControl;
}

}  // namespace zv::device_ondrel::usb_control
