#pragma once
// The `virtual` USB host: the operations of usb.hpp carried over a Unix stream socket (frames of
// frame_link.hpp) to a process that plays the devices (the test kit's virtual USB server).
//
//   requests (client to server), answered by one Reply with the same id:
//     [Devices, id]                        -> [device entry...]
//     [Open, id, bus id]                   -> handle
//     [Claim, id, handle, interface]       -> null
//     [Configuration, id, handle]          -> [alternate setting...]
//     [BulkOut, id, handle, endpoint, data]-> null
//     [BulkIn, id, handle, endpoint, max]  -> data
//   other client messages, unanswered:
//     [CancelIn, handle]                   pending and later IN transfers end as cancelled
//     [Close, handle]                      the client let the device go
//   server messages:
//     [Reply, id, true, result] / [Reply, id, false, [transfer error kind, code, text]]
//   a failure of the host itself (open, claim) is kind Other with the UsbError kind as its code
//
// A closed socket fails every pending request; the client does not reconnect.

#include <cstdint>
#include <optional>

#include <zv/platform/frame_link.hpp>
#include <zv/platform/usb.hpp>

namespace zv::platform::usb::wire {

enum class Kind : std::uint8_t {
  Devices = 1,
  Open,
  Claim,
  Configuration,
  BulkOut,
  BulkIn,
  CancelIn,
  Close,
  Reply = 64,
};

core::cbor::CborValue to_value(const DeviceEntry& e);
core::cbor::CborValue to_value(const std::vector<DeviceEntry>& list);
core::cbor::CborValue to_value(const std::vector<AltSetting>& list);
// The error of a failed reply: a transfer error with the text of any failure.
core::cbor::CborValue error_value(const TransferError& e, const std::string& text);
// A failure of the host carried as a transfer error of kind Other, and read back.
TransferError host_failure(const UsbError& e);
UsbError host_failure_from(const TransferError& e, std::string text);
std::optional<std::vector<DeviceEntry>> devices_from(const core::cbor::CborValue& v);
std::optional<DeviceEntry> device_from(const core::cbor::CborValue& v);
std::optional<std::vector<AltSetting>> configuration_from(const core::cbor::CborValue& v);

}  // namespace zv::platform::usb::wire
