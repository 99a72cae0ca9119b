#include <zv/ble/error.hpp>

#include <fmt/format.h>

namespace zv::ble {

namespace {
const char* kind_name(BleError::Kind k) {
  using K = BleError::Kind;
  switch (k) {
    case K::Adapter: return "Adapter";
    case K::DeviceNotFound: return "DeviceNotFound";
    case K::NotConnected: return "NotConnected";
    case K::ServiceNotFound: return "ServiceNotFound";
    case K::CharacteristicNotFound: return "CharacteristicNotFound";
    case K::Timeout: return "Timeout";
    case K::InvalidFrame: return "InvalidFrame";
    case K::HandshakeRejected: return "HandshakeRejected";
    case K::Protocol: return "Protocol";
    case K::Dfu: return "Dfu";
    case K::Io: return "Io";
    case K::Json: return "Json";
    case K::Platform: return "Platform";
    case K::Other: return "Other";
  }
  return "Other";
}
}  // namespace

std::string BleError::message() const {
  using K = Kind;
  switch (kind) {
    case K::Adapter: return "adapter error: " + text;
    case K::DeviceNotFound: return "device " + text + " not found";
    case K::NotConnected: return "device not connected";
    case K::ServiceNotFound: return "service " + text + " not found";
    case K::CharacteristicNotFound: return "characteristic " + text + " not found";
    case K::Timeout: return fmt::format("operation timed out after {}ms", ms);
    case K::InvalidFrame: return "invalid frame: " + text;
    case K::HandshakeRejected: return "handshake rejected: " + text;
    case K::Protocol: return "protocol error: " + text;
    case K::Dfu: return "dfu error: " + text;
    case K::Io: return "io: " + text;
    case K::Json: return "json: " + text;
    case K::Platform: return "platform: " + text;
    case K::Other: return text;
  }
  return text;
}

std::string BleError::debug() const {
  if (kind == Kind::NotConnected) return "NotConnected";
  if (kind == Kind::Timeout) return fmt::format("Timeout({})", ms);
  return fmt::format("{}(\"{}\")", kind_name(kind), text);
}

}  // namespace zv::ble
