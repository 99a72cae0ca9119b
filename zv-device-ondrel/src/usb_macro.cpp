#include <zv/device_ondrel/usb_macro.hpp>

#include <zv/device_ondrel/macro_transfer.hpp>
#include <zv/device_ondrel/usb_exchange.hpp>

namespace zv::device_ondrel::usb_control {

namespace mt = zv::device_ondrel::macro_transfer;
using protocol::ondrel_macro::OndrelMacroV1Config;

namespace {

constexpr mt::Texts usb_texts{.info_decode = "invalid Ondrel macro info: ",
                              .bad_chunk = "bad Ondrel macro chunk: offset={offset} len={length}",
                              .blob_decode = "invalid Ondrel macro config: ",
                              .invalid_config = "invalid Ondrel macro config: "};

std::chrono::milliseconds bound(std::chrono::nanoseconds limit) {
  return std::chrono::ceil<std::chrono::milliseconds>(limit);
}

// A configuration refused before sending reads as the other faults of the transfer.
OndrelDeviceError device_error(OndrelDeviceError e) {
  if (e.kind == OndrelDeviceError::Kind::FirmwareIncompatible) e.kind = OndrelDeviceError::Kind::InfoParse;
  return e;
}

}  // namespace

asio::awaitable<DeviceResult<OndrelMacroV1Config>> read_macro_config(UsbControlClient& client,
                                                                     std::chrono::nanoseconds limit) {
  UsbExchange usb(client);
  auto config = co_await mt::read_macro_config(usb, bound(limit), usb_texts);
  if (!config) co_return std::unexpected(device_error(std::move(config.error())));
  co_return std::move(*config);
}

asio::awaitable<DeviceResult<UsbMessageKind>> write_macro_config(UsbControlClient& client,
                                                                 std::chrono::nanoseconds limit,
                                                                 const OndrelMacroV1Config& config) {
  UsbExchange usb(client);
  auto committed = co_await mt::write_macro_config(usb, config, bound(limit), usb_texts);
  if (!committed) co_return std::unexpected(device_error(std::move(committed.error())));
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
