#pragma once
// The adapter's macro configuration over the USB vendor channel: the OMAC blob moves in chunks
// inside MacroControl requests ([sub-command][parameters], the sub-commands of the macro
// requests over BLE), each answered by an Ack (the reply record, or the acknowledged kind) or a
// Nack (Rejected). Every request is bounded by the whole time limit on its own.

#include <chrono>
#include <cstdint>

#include <asio/awaitable.hpp>

#include <zv/device_ondrel/error.hpp>
#include <zv/device_ondrel/usb_control.hpp>
#include <zv/protocol/ondrel_macro.hpp>

namespace zv::device_ondrel::usb_control {

// The transfers of macro_transfer.hpp over MacroControl requests. Info, then the chunks (at
// most 96 bytes, or the adapter's smaller max_chunk); the decoded, validated configuration. A
// bad info record, chunk or blob is the Transfer fault; a configuration refused before sending
// is FirmwareIncompatible.
asio::awaitable<DeviceResult<protocol::ondrel_macro::OndrelMacroV1Config>> read_macro_config(
    UsbControlClient& client, std::chrono::nanoseconds limit);
// A finalized copy, validated before anything is sent, written as begin, 96-byte chunks and
// commit; the kind the commit's Ack names. Nothing follows a failed step.
asio::awaitable<DeviceResult<UsbMessageKind>> write_macro_config(
    UsbControlClient& client, std::chrono::nanoseconds limit,
    const protocol::ondrel_macro::OndrelMacroV1Config& config);
// RESET_MACRO: the kind its Ack names.
asio::awaitable<DeviceResult<UsbMessageKind>> reset_macro_config(UsbControlClient& client,
                                                                 std::chrono::nanoseconds limit);

}  // namespace zv::device_ondrel::usb_control
