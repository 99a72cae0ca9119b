#pragma once
// The error of every operation on the adapter, whatever carries it, with its display texts.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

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

struct OndrelDeviceError {
  enum class Kind : std::uint8_t {
    Transport,               // backend
    Protocol,                // frame
    InvalidStateTransition,  // text ("from"), text2 ("to")
    NotReady,                // text
    Smp,                     // text
    InfoParse,               // text
    FirmwareIncompatible,    // text
    Rejected,                // nack_code, text
    Timeout,                 // timeout
    Dfu,                     // text
    Jc2Protocol,             // jc2
    Jc2Rejected,             // jc2_reject
    Unsendable,              // text: the encoder's refusal of the request
    Link,                    // text: the link's failure to send it
    Closed,                  // the answers stopped before the acknowledgement came
    MacroRejected,           // macro_status: the adapter answered a macro request with it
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
  bool link_lost = false;  // Link: the link itself is gone, not a refusal of this request
  std::uint8_t macro_status = 0;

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
  static OndrelDeviceError unsendable(std::string text) { return {.kind = Kind::Unsendable, .text = std::move(text)}; }
  static OndrelDeviceError link(std::string text) { return {.kind = Kind::Link, .text = std::move(text)}; }
  static OndrelDeviceError lost_link(std::string text) {
    return {.kind = Kind::Link, .text = std::move(text), .link_lost = true};
  }
  static OndrelDeviceError closed() { return {.kind = Kind::Closed}; }
  static OndrelDeviceError macro_rejected(std::uint8_t status) {
    return {.kind = Kind::MacroRejected, .macro_status = status};
  }

  // "transport error: …", "protocol error: …", "device rejected request: Busy - …",
  // "response timeout after 5s", "DFU error: …", "macro request rejected (status=0x05)", and so
  // on.
  std::string message() const;
  bool operator==(const OndrelDeviceError&) const = default;
};

template <class T>
using DeviceResult = std::expected<T, OndrelDeviceError>;

}  // namespace zv::device_ondrel
