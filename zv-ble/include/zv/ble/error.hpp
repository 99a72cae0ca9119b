#pragma once
// The one error type of the BLE link layer.

#include <cstdint>
#include <expected>
#include <string>

#include <zv/platform/link_fault.hpp>

namespace zv::platform::ble {
struct BleBackendError;
}

namespace zv::ble {

struct BleError {
  enum class Kind : std::uint8_t {
    Adapter,
    DeviceNotFound,
    NotConnected,
    ServiceNotFound,
    CharacteristicNotFound,
    Timeout,
    InvalidFrame,
    HandshakeRejected,
    Protocol,
    Dfu,
    Io,
    Json,
    Platform,
    NotificationsEnded,  // the link's notification stream is over (the link was lost)
    Cancelled,           // the caller was stopped (Ctrl+C, a signal) while it waited
    Other,
  };
  Kind kind = Kind::Other;
  std::string text;      // every variant but NotConnected and Timeout
  std::uint64_t ms = 0;  // Timeout
  // LinkLost for NotConnected and for the stack's failure of a link that is gone (Platform, shown
  // as the stack words it).
  platform::ble::LinkFault link_fault = platform::ble::LinkFault::Other;

  static BleError adapter(std::string t) { return {Kind::Adapter, std::move(t)}; }
  static BleError device_not_found(std::string t) { return {Kind::DeviceNotFound, std::move(t)}; }
  static BleError not_connected() { return {Kind::NotConnected, {}, 0, platform::ble::LinkFault::LinkLost}; }
  static BleError service_not_found(std::string t) { return {Kind::ServiceNotFound, std::move(t)}; }
  static BleError characteristic_not_found(std::string t) { return {Kind::CharacteristicNotFound, std::move(t)}; }
  static BleError timeout(std::uint64_t ms) { return {Kind::Timeout, {}, ms}; }
  static BleError invalid_frame(std::string t) { return {Kind::InvalidFrame, std::move(t)}; }
  static BleError handshake_rejected(std::string t) { return {Kind::HandshakeRejected, std::move(t)}; }
  static BleError protocol(std::string t) { return {Kind::Protocol, std::move(t)}; }
  static BleError dfu(std::string t) { return {Kind::Dfu, std::move(t)}; }
  static BleError io(std::string t) { return {Kind::Io, std::move(t)}; }
  static BleError json(std::string t) { return {Kind::Json, std::move(t)}; }
  static BleError platform(std::string t) { return {Kind::Platform, std::move(t)}; }
  static BleError notifications_ended() { return {Kind::NotificationsEnded, {}}; }
  static BleError cancelled() { return {Kind::Cancelled, {}}; }
  static BleError other(std::string t) { return {Kind::Other, std::move(t)}; }
  // The stack's failure, its kind kept: a lost link stays one whatever its text.
  static BleError from_backend(const platform::ble::BleBackendError& e);

  // The link to the device is gone (or was not up): callers branch on this, never on texts.
  bool link_lost() const { return link_fault == platform::ble::LinkFault::LinkLost; }

  // The display text: the whole message, no full stop, no line feed.
  std::string message() const;
  // The debug notation (debug_write below), for diagnostics of broken invariants.
  std::string debug() const;
  bool operator==(const BleError&) const = default;
};

// The variant with its value: "NotConnected", "Timeout(5)", "DeviceNotFound(\"AA:BB\")"; the
// variant that wraps the platform stack's own error is `Central`.
void debug_write(std::string& out, const BleError& e);

template <class T>
using BleResult = std::expected<T, BleError>;

}  // namespace zv::ble
