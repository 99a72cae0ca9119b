#pragma once
// The adapter's macro configuration over the USB vendor channel: the OMAC blob moves in chunks
// inside MacroControl requests ([sub-command][parameters], the sub-commands of the macro
// requests over BLE), each answered by an Ack (the reply record, or the acknowledged kind) or a
// Nack (Rejected). Every request is bounded by the whole time limit on its own.

#include <chrono>
#include <cstdint>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/device_ondrel/error.hpp>
#include <zv/device_ondrel/usb_control.hpp>
#include <zv/protocol/ondrel_macro.hpp>

namespace zv::device_ondrel::usb_control {

// One MacroControl request ([sub-command][parameters]) answered by an Ack: the kind the Ack
// names; MacroControl when its payload does not say.
asio::awaitable<DeviceResult<UsbMessageKind>> check_macro_response_kind(UsbControlClient& client,
                                                                        std::chrono::nanoseconds limit,
                                                                        std::vector<std::uint8_t> payload);

// The transfers of macro_transfer.hpp over MacroControl requests (the sub-command codes are
// there). Info, then the chunks (at most 96 bytes, or the adapter's smaller max_chunk); the
// decoded, validated configuration. A bad info record, chunk or blob is InfoParse.
asio::awaitable<DeviceResult<protocol::ondrel_macro::OndrelMacroV1Config>> read_macro_config(
    UsbControlClient& client, std::chrono::nanoseconds limit);
// A finalized copy, validated before anything is sent, written as begin, 96-byte chunks and
// commit; the kind the commit's Ack names. Nothing follows a failed step.
asio::awaitable<DeviceResult<UsbMessageKind>> write_macro_config(
    UsbControlClient& client, std::chrono::nanoseconds limit,
    const protocol::ondrel_macro::OndrelMacroV1Config& config);

}  // namespace zv::device_ondrel::usb_control
