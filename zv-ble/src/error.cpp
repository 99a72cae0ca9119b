#include <zv/ble/error.hpp>

#include <fmt/format.h>

#include <zv/core/debug.hpp>
#include <zv/platform/ble.hpp>

namespace zv::ble {

std::string BleError::message() const {
  using K = Kind;
  switch (kind) {
    case K::Adapter:
      return "adapter error: " + text;
    case K::DeviceNotFound:
      return "device " + text + " not found";
    case K::NotConnected:
      return "device not connected";
    case K::ServiceNotFound:
      return "service " + text + " not found";
    case K::CharacteristicNotFound:
      return "characteristic " + text + " not found";
    case K::Timeout:
      return fmt::format("operation timed out after {}ms", ms);
    case K::InvalidFrame:
      return "invalid frame: " + text;
    case K::HandshakeRejected:
      return "handshake rejected: " + text;
    case K::Protocol:
      return "protocol error: " + text;
    case K::Dfu:
      return "dfu error: " + text;
    case K::Io:
      return "io: " + text;
    case K::Json:
      return "json: " + text;
    case K::Platform:
      return "platform: " + text;
    case K::NotificationsEnded:
      return "dfu error: notification stream ended";  // only an update sees it
    case K::Cancelled:
      return "operation cancelled";
    case K::Other:
      return text;
  }
  return text;
}

BleError BleError::from_backend(const platform::ble::BleBackendError& e) { return {Kind::Platform, e.text, 0, e.kind}; }

std::string BleError::debug() const { return zv::core::to_debug(*this); }

void debug_write(std::string& out, const BleError& e) {
  using K = BleError::Kind;
  auto text = [&](const char* variant) { zv::core::DebugTuple(out, variant).field(e.text).finish(); };
  switch (e.kind) {
    case K::Adapter:
      return text("Adapter");
    case K::DeviceNotFound:
      return text("DeviceNotFound");
    case K::NotConnected:
      out += "NotConnected";
      return;
    case K::ServiceNotFound:
      return text("ServiceNotFound");
    case K::CharacteristicNotFound:
      return text("CharacteristicNotFound");
    case K::Timeout:
      zv::core::DebugTuple(out, "Timeout").field(e.ms).finish();
      return;
    case K::InvalidFrame:
      return text("InvalidFrame");
    case K::HandshakeRejected:
      return text("HandshakeRejected");
    case K::Protocol:
      return text("Protocol");
    case K::Dfu:
      return text("Dfu");
    case K::Io:
      return text("Io");
    case K::Json:
      return text("Json");
    case K::Platform:
      return text("Central");
    case K::NotificationsEnded:
      out += "NotificationsEnded";
      return;
    case K::Cancelled:
      out += "Cancelled";
      return;
    case K::Other:
      return text("Other");
  }
  text("Other");
}

}  // namespace zv::ble
