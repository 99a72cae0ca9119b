#pragma once
// The error of every operation on the adapter, whatever carries it, with its display texts.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <zv/platform/link_fault.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_backend_error.hpp>
#include <zv/protocol/ondrel_usb.hpp>

namespace zv::device_ondrel {

// A Joy-Con 2 command the adapter refused; 7 and 8 are no codes.
enum class Jc2RejectCode : std::uint8_t {
  ChecksumError = 1,
  InvalidState = 2,
  MalformedPayload = 3,
  NotFound = 4,
  VersionMismatch = 5,
  Busy = 6,
  NotSupported = 9,
};
std::string_view name(Jc2RejectCode code);

// A fault of a table moved in chunks (the v7 mapping table, the macro configuration): what the
// adapter's answers said, for each front end to word (zv/adapter_words/failures.hpp).
struct TransferFault {
  enum class Table : std::uint8_t { mapping_v7, macro };
  enum class Kind : std::uint8_t {
    invalid_info,  // the info names no table to read: total_len and max_chunk as it gave them,
                   // chunk the piece size taken from them (max_chunk, at most 96)
    short_chunk,   // a chunk's answer too short to echo its piece
    bad_chunk,     // a chunk's answer echoes another piece than asked for, or holds fewer bytes:
                   // offset and length as it echoed them
    info_unread,   // the macro info does not decode: cause, the codec's text
    blob_unread,   // the macro blob read does not decode: cause, the codec's text
  };
  Table table = Table::mapping_v7;
  Kind kind = Kind::short_chunk;
  std::size_t total_len = 0, max_chunk = 0, chunk = 0;  // invalid_info
  std::size_t offset = 0, length = 0;                   // bad_chunk
  std::string cause;                                    // info_unread, blob_unread
  bool operator==(const TransferFault&) const = default;
};

// How a front end phrases a TransferFault where the front ends differ; the values shown are the
// fault's, the same for all.
struct TransferPhrasing {
  std::string_view echo_separator;  // between "bad {table} chunk" and "offset=": ": " or " "
  std::string_view info_unread;     // before the codec's text of a macro info it does not read
  std::string_view blob_unread;     // before the codec's text of a macro blob it does not read
};
// "invalid {table} info: total_len=… max_chunk=…" (the piece size taken from the info), "short
// {table} chunk", "bad {table} chunk{echo_separator}offset=… len=…", and the codec's text after
// `info_unread` or `blob_unread`; {table} is "JC2 mapping v7" or "Ondrel macro".
std::string transfer_fault_text(const TransferFault& fault, const TransferPhrasing& phrasing);

struct OndrelDeviceError {
  enum class Kind : std::uint8_t {
    Transport,               // backend
    Protocol,                // frame
    InvalidStateTransition,  // text ("from"), text2 ("to")
    NotReady,                // text
    Smp,                     // text
    InfoParse,               // text: a record the answer does not hold
    FirmwareIncompatible,    // text: the codec's refusal of a macro configuration before it is sent
    Rejected,                // nack_code, text
    Timeout,                 // timeout: the limit the acknowledgement was awaited for
    Dfu,                     // text
    Jc2Protocol,             // jc2
    Jc2Rejected,             // jc2_reject: the status the adapter refused a Joy-Con 2 request with
    Unsendable,              // text: the encoder's refusal of the request, its cause
    Link,                    // text: the link's failure to send it, its cause; link_fault
    Closed,                  // the answers stopped before the acknowledgement came
    MacroRejected,           // macro_status: the adapter answered a macro request with it
    Transfer,                // transfer: a fault of a table moved in chunks
    Host,                    // text: the peripheral of a run of its own did not start or stop
    Cancelled,               // the command was stopped (Ctrl+C) while it waited
  };
  Kind kind{};
  protocol::jc2::BackendError backend;
  protocol::ondrel_usb::UsbFrameError frame;
  std::string text;
  std::string text2;
  protocol::ondrel_usb::NackCode nack_code{};
  std::chrono::nanoseconds timeout{};
  protocol::jc2::Jc2ProtocolError jc2;
  Jc2RejectCode jc2_reject{};
  // Link: LinkLost when the link itself is gone, not a refusal of this request.
  platform::ble::LinkFault link_fault = platform::ble::LinkFault::Other;
  std::uint8_t macro_status = 0;
  TransferFault transfer;

  static OndrelDeviceError transport(protocol::jc2::BackendError e) {
    return {.kind = Kind::Transport, .backend = std::move(e)};
  }
  static OndrelDeviceError protocol(protocol::ondrel_usb::UsbFrameError e) {
    return {.kind = Kind::Protocol, .frame = std::move(e)};
  }
  static OndrelDeviceError rejected(protocol::ondrel_usb::NackCode code, std::string text) {
    return {.kind = Kind::Rejected, .text = std::move(text), .nack_code = code};
  }
  static OndrelDeviceError timed_out(std::chrono::nanoseconds limit) {
    return {.kind = Kind::Timeout, .timeout = limit};
  }
  static OndrelDeviceError dfu(std::string text) { return {.kind = Kind::Dfu, .text = std::move(text)}; }
  static OndrelDeviceError unsendable(std::string cause) {
    return {.kind = Kind::Unsendable, .text = std::move(cause)};
  }
  static OndrelDeviceError link(std::string cause, platform::ble::LinkFault fault = platform::ble::LinkFault::Other) {
    return {.kind = Kind::Link, .text = std::move(cause), .link_fault = fault};
  }
  static OndrelDeviceError closed() { return {.kind = Kind::Closed}; }
  static OndrelDeviceError cancelled() { return {.kind = Kind::Cancelled}; }
  static OndrelDeviceError macro_rejected(std::uint8_t status) {
    return {.kind = Kind::MacroRejected, .macro_status = status};
  }
  static OndrelDeviceError transfer_fault(TransferFault fault) {
    return {.kind = Kind::Transfer, .transfer = std::move(fault)};
  }
  static OndrelDeviceError host(std::string text) { return {.kind = Kind::Host, .text = std::move(text)}; }

  bool link_lost() const { return link_fault == platform::ble::LinkFault::LinkLost; }

  // The error's own words, which the USB commands show: "transport error: …", "protocol error:
  // …", "device rejected request: Busy - …", "response timeout after 5s", "DFU error: …", "macro
  // request rejected (status=0x05)", "info parse error: short JC2 mapping v7 chunk", and so on.
  // The BLE front ends word the exchange's failures and the transfer faults their own way.
  std::string message() const;
  bool operator==(const OndrelDeviceError&) const = default;
};

template <class T>
using DeviceResult = std::expected<T, OndrelDeviceError>;

}  // namespace zv::device_ondrel
