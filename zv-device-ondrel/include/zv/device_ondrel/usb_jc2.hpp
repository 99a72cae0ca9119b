#pragma once
// Joy-Con 2 control over the adapter's USB vendor channel: JC2 frames
// (protocol::jc2::encode_command_frame) travel as the payload of Jc2Control requests and
// follow the exchange of usb_control.hpp. A command is answered by an Ack, a query by an Ack
// or a Jc2Event whose payload is the reply; a Nack is the Rejected error.

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/device_ondrel/error.hpp>
#include <zv/device_ondrel/usb_control.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::device_ondrel::usb_control {

// Sends the frame and waits for its Ack (success) or Nack.
asio::awaitable<DeviceResult<void>> send_jc2_control(UsbControlClient& client, std::chrono::nanoseconds limit,
                                                     std::vector<std::uint8_t> frame);
// Sends the frame; the payload of the first Ack or Jc2Event that answers it.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> jc2_query(UsbControlClient& client,
                                                                   std::chrono::nanoseconds limit,
                                                                   std::vector<std::uint8_t> frame);
// The status snapshot (frame [0x03]); a reply that does not decode is the Jc2Protocol error.
asio::awaitable<DeviceResult<protocol::jc2::Jc2Status>> query_jc2_status(UsbControlClient& client,
                                                                         std::chrono::nanoseconds limit);
// The left and right parser families (frame [0x13]).
asio::awaitable<DeviceResult<std::pair<protocol::jc2::Jc2ParserFamily, protocol::jc2::Jc2ParserFamily>>>
query_jc2_family(UsbControlClient& client, std::chrono::nanoseconds limit);

// A codec error as the device error that carries it.
OndrelDeviceError jc2_protocol_error(protocol::jc2::Jc2ProtocolError e);

}  // namespace zv::device_ondrel::usb_control
