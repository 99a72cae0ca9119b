#include <zv/device_ondrel/ble_control.hpp>

#include <zv/ble/central.hpp>
#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/core/async.hpp>
#include <zv/platform/ble.hpp>

namespace zv::device_ondrel::ble_control {

namespace central = zv::ble::central;
using std::chrono::milliseconds;

asio::awaitable<DeviceResult<client::Reply>> ControlExchange::request(client::Request request, milliseconds limit) {
  if (request.channel != client::Channel::dfu_control)
    co_return std::unexpected(OndrelDeviceError::unsendable("only DFU control commands travel to a DFU Peripheral"));
  auto frame = client::request_frame(request);
  if (!frame) co_return std::unexpected(OndrelDeviceError::unsendable(std::move(frame.error())));
  auto failed = [](std::string text, platform::ble::LinkFault fault) {
    return std::unexpected(OndrelDeviceError::link(std::move(text), fault));
  };
  auto link = [&](const zv::ble::BleError& e) { return failed(e.message(), e.link_fault); };
  auto discovered = co_await central::discover_services(peripheral_);
  if (!discovered) co_return link(discovered.error());
  const auto service = zv::ble::constants::handshake_service_uuid();
  auto request_char = central::find_characteristic(*peripheral_, service, zv::ble::ondrel::control_request_char_uuid());
  if (!request_char) co_return link(request_char.error());
  auto ack_char = central::find_characteristic(*peripheral_, service, zv::ble::ondrel::control_response_char_uuid());
  if (!ack_char) co_return link(ack_char.error());
  auto subscribed = co_await central::subscribe(peripheral_, *ack_char);
  if (!subscribed) co_return link(subscribed.error());
  auto stream = co_await peripheral_->notifications();
  if (!stream) co_return failed(stream.error().text, stream.error().kind);
  auto written = co_await central::write_characteristic(peripheral_, *request_char, std::move(*frame),
                                                        platform::ble::WriteType::WithResponse);
  if (!written) co_return link(written.error());
  // One deadline for the whole wait: late acknowledgements passed over do not extend it.
  const auto deadline = core::saturating_deadline(limit);
  for (;;) {
    auto next = co_await stream->recv_until(deadline);
    if (!next) co_return std::unexpected(OndrelDeviceError::timed_out(limit));
    if (!*next) co_return std::unexpected(OndrelDeviceError::closed());
    const auto& notification = **next;
    if (notification.characteristic != ack_char->uuid) continue;
    if (auto reply = client::answer_to(request, notification.value)) co_return std::move(*reply);
  }
}

}  // namespace zv::device_ondrel::ble_control
