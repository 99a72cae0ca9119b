#include <zv/device_ondrel/usb_macro.hpp>

#include <zv/device_ondrel/macro_transfer.hpp>
#include <zv/device_ondrel/usb_exchange.hpp>

namespace zv::device_ondrel::usb_control {

namespace mt = zv::device_ondrel::macro_transfer;
using protocol::ondrel_macro::OndrelMacroV1Config;

namespace {

std::chrono::milliseconds bound(std::chrono::nanoseconds limit) {
  return std::chrono::ceil<std::chrono::milliseconds>(limit);
}

}  // namespace

asio::awaitable<DeviceResult<OndrelMacroV1Config>> read_macro_config(UsbControlClient& client,
                                                                     std::chrono::nanoseconds limit) {
  UsbExchange usb(client);
  auto config = co_await mt::read_macro_config(usb, bound(limit));
  if (!config) co_return std::unexpected(std::move(config.error()));
  co_return std::move(*config);
}

asio::awaitable<DeviceResult<UsbMessageKind>> write_macro_config(UsbControlClient& client,
                                                                 std::chrono::nanoseconds limit,
                                                                 const OndrelMacroV1Config& config) {
  UsbExchange usb(client);
  auto committed = co_await mt::write_macro_config(usb, config, bound(limit));
  if (!committed) co_return std::unexpected(std::move(committed.error()));
  co_return acked_kind(std::move(*committed), UsbMessageKind::MacroControl);
}

asio::awaitable<DeviceResult<UsbMessageKind>> reset_macro_config(UsbControlClient& client,
                                                                 std::chrono::nanoseconds limit) {
  UsbExchange usb(client);
  auto done = co_await mt::reset_macro_config(usb, bound(limit));
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return acked_kind(std::move(*done), UsbMessageKind::MacroControl);
}

}  // namespace zv::device_ondrel::usb_control
