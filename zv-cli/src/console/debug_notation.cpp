#include <zv/cli/debug_notation.hpp>

#include <zv/api/client.hpp>
#include <zv/ble/ble/ondrel.hpp>
#include <zv/ble/error.hpp>
#include <zv/core/debug.hpp>
#include <zv/gamepad/macro_plan.hpp>
#include <zv/protocol/ondrel_usb.hpp>

namespace zv::protocol::jc2 {

using zv::core::DebugStruct;
using zv::core::DebugTuple;

void debug_write(std::string& out, const Jc2MappingV7Entry& e) {
  DebugStruct(out, "Jc2MappingV7Entry")
      .field("source_side", e.source_side)
      .field("source_type", e.source_type)
      .field("source_id", e.source_id)
      .field("source_axis", e.source_axis)
      .field("target_device", e.target_device)
      .field("target_type", e.target_type)
      .field("target_id", e.target_id)
      .field("scale", e.scale)
      .field("flags", e.flags)
      .field("param", e.param)
      .finish();
}

void debug_write(std::string& out, const Jc2MappingV7Config& c) {
  DebugStruct(out, "Jc2MappingV7Config")
      .field("magic", c.magic)
      .field("version", c.version)
      .field("flags", c.flags)
      .field("total_len", c.total_len)
      .field("entry_count", c.entry_count)
      .field("generation", c.generation)
      .field("left_button_enable_mask", c.left_button_enable_mask)
      .field("right_button_enable_mask", c.right_button_enable_mask)
      .field("left_stick_enabled", c.left_stick_enabled)
      .field("right_stick_enabled", c.right_stick_enabled)
      .field("left_imu_enabled", c.left_imu_enabled)
      .field("right_imu_enabled", c.right_imu_enabled)
      .field("imu_priority", c.imu_priority)
      .field("stick_deadzone_pct", c.stick_deadzone_pct)
      .field("crc16", c.crc16)
      .field("reserved", c.reserved)
      .field("entries", c.entries)
      .finish();
}

void debug_write(std::string& out, const Jc2MappingConfig& c) {
  DebugStruct(out, "Jc2MappingConfig")
      .field("version", c.version)
      .field("xbox_a", c.xbox_a)
      .field("xbox_b", c.xbox_b)
      .field("xbox_x", c.xbox_x)
      .field("xbox_y", c.xbox_y)
      .field("km_a_keycode", c.km_a_keycode)
      .field("km_b_keycode", c.km_b_keycode)
      .field("km_x_keycode", c.km_x_keycode)
      .field("km_y_keycode", c.km_y_keycode)
      .field("km_dpad_up", c.km_dpad_up)
      .field("km_dpad_down", c.km_dpad_down)
      .field("km_dpad_left", c.km_dpad_left)
      .field("km_dpad_right", c.km_dpad_right)
      .field("km_zr_mouse_btn", c.km_zr_mouse_btn)
      .field("km_zl_mouse_btn", c.km_zl_mouse_btn)
      .field("km_l_keycode", c.km_l_keycode)
      .field("km_r_keycode", c.km_r_keycode)
      .field("km_minus_keycode", c.km_minus_keycode)
      .field("km_plus_keycode", c.km_plus_keycode)
      .field("km_lclick_keycode", c.km_lclick_keycode)
      .field("km_rclick_keycode", c.km_rclick_keycode)
      .field("gyro_r_sensitivity", c.gyro_r_sensitivity)
      .field("rstick_sensitivity", c.rstick_sensitivity)
      .field("gyro_r_enabled", c.gyro_r_enabled)
      .field("gyro_r_deadzone", c.gyro_r_deadzone)
      .field("km_lstick_mode", c.km_lstick_mode)
      .field("km_rstick_mode", c.km_rstick_mode)
      .field("km_rstick_up", c.km_rstick_up)
      .field("km_rstick_down", c.km_rstick_down)
      .field("km_rstick_left", c.km_rstick_left)
      .field("km_rstick_right", c.km_rstick_right)
      .field("gyro_l_enabled", c.gyro_l_enabled)
      .field("gyro_l_sensitivity", c.gyro_l_sensitivity)
      .field("gyro_l_deadzone", c.gyro_l_deadzone)
      .field("lstick_sensitivity", c.lstick_sensitivity)
      .field("km_lstick_up", c.km_lstick_up)
      .field("km_lstick_down", c.km_lstick_down)
      .field("km_lstick_left", c.km_lstick_left)
      .field("km_lstick_right", c.km_lstick_right)
      .field("km_stick_deadzone", c.km_stick_deadzone)
      .field("checksum", c.checksum)
      .finish();
}

void debug_write(std::string& out, const Jc2ProtocolError& e) {
  using K = Jc2ProtocolError::Kind;
  auto unit = [&](const char* name) { out += name; };
  auto byte = [&](const char* name) { DebugTuple(out, name).field(static_cast<std::uint8_t>(e.value)).finish(); };
  auto count = [&](const char* name) { DebugTuple(out, name).field(e.value).finish(); };
  auto text = [&](const char* name) { DebugTuple(out, name).field(e.text).finish(); };
  auto sizes = [&](const char* name) {
    DebugStruct(out, name).field("expected", e.expected).field("got", e.got).finish();
  };
  switch (e.kind) {
    case K::EmptyPayload: return unit("EmptyPayload");
    case K::PayloadTooShort: return sizes("PayloadTooShort");
    case K::LengthMismatch: return sizes("LengthMismatch");
    case K::UnknownSubCmd: return byte("UnknownSubCmd");
    case K::UnknownState: return byte("UnknownState");
    case K::UnknownSide: return byte("UnknownSide");
    case K::UnknownRumbleEffect: return byte("UnknownRumbleEffect");
    case K::UnknownDeviceFamily: return byte("UnknownDeviceFamily");
    case K::UnknownEventType: return byte("UnknownEventType");
    case K::UnknownDisconnectReason: return byte("UnknownDisconnectReason");
    case K::UnknownErrorCode: return byte("UnknownErrorCode");
    case K::ChecksumMismatch: return unit("ChecksumMismatch");
    case K::CrcMismatch: return unit("CrcMismatch");
    case K::BadMagic: return unit("BadMagic");
    case K::UnsupportedMappingVersion: return byte("UnsupportedMappingVersion");
    case K::TooManyMappingEntries:
      DebugTuple(out, "TooManyMappingEntries").field(static_cast<std::uint16_t>(e.value)).finish();
      return;
    case K::InvalidMappingEntry: return count("InvalidMappingEntry");
    case K::NonCanonicalNsproYDirection: return count("NonCanonicalNsproYDirection");
    case K::InvalidImuPriority: return byte("InvalidImuPriority");
    case K::InvalidMappingInfo: return text("InvalidMappingInfo");
    case K::InvalidMappingName: return text("InvalidMappingName");
  }
}

}  // namespace zv::protocol::jc2

namespace zv::protocol::ondrel_usb {

void debug_write(std::string& out, AdapterDeviceType t) { out += name(t); }

}  // namespace zv::protocol::ondrel_usb

namespace zv::ble {

void debug_write(std::string& out, const BleError& e) {
  using K = BleError::Kind;
  auto text = [&](const char* variant) { zv::core::DebugTuple(out, variant).field(e.text).finish(); };
  switch (e.kind) {
    case K::Adapter: return text("Adapter");
    case K::DeviceNotFound: return text("DeviceNotFound");
    case K::NotConnected: out += "NotConnected"; return;
    case K::ServiceNotFound: return text("ServiceNotFound");
    case K::CharacteristicNotFound: return text("CharacteristicNotFound");
    case K::Timeout: zv::core::DebugTuple(out, "Timeout").field(e.ms).finish(); return;
    case K::InvalidFrame: return text("InvalidFrame");
    case K::HandshakeRejected: return text("HandshakeRejected");
    case K::Protocol: return text("Protocol");
    case K::Dfu: return text("Dfu");
    case K::Io: return text("Io");
    case K::Json: return text("Json");
    case K::Platform: return text("Central");
    case K::Other: return text("Other");
  }
  text("Other");
}

}  // namespace zv::ble

namespace zv::ble::ble::ondrel {

void debug_write(std::string& out, HandshakeProtocol p) { out += protocol_name(p); }

}  // namespace zv::ble::ble::ondrel

namespace zv::api::client {

void debug_write(std::string& out, const ApiError& e) {
  switch (e.kind) {
    case ApiError::Kind::Status:
      zv::core::DebugStruct(out, "Status").field("status_code", e.status_code).field("message", e.message).finish();
      return;
    case ApiError::Kind::Timeout: out += "Timeout"; return;
    case ApiError::Kind::Network: zv::core::DebugTuple(out, "Network").field(e.message).finish(); return;
  }
}

}  // namespace zv::api::client

namespace zv::gamepad {

void debug_write(std::string& out, const GamepadError& e) {
  using zv::core::DebugTuple;
  switch (e.kind) {
    case GamepadError::Kind::InvalidMode: DebugTuple(out, "InvalidMode").field(e.text).finish(); return;
    case GamepadError::Kind::EmptyPlan: out += "EmptyPlan"; return;
    case GamepadError::Kind::KbmMode: out += "KbmMode"; return;
    case GamepadError::Kind::Report: DebugTuple(out, "Report").field(e.text).finish(); return;
    case GamepadError::Kind::InvalidHex: DebugTuple(out, "InvalidHex").field(e.text).finish(); return;
  }
}

}  // namespace zv::gamepad

namespace zv::cli::output {

namespace {

template <class R>
std::string json_or_debug(const R& record) {
  std::string text = record.write_json(true);
  if (!text.empty()) return text;
  return zv::core::to_debug(record);
}

}  // namespace

std::string mapping_record_text(const zv::protocol::jc2::Jc2MappingConfig& c) { return json_or_debug(c); }
std::string mapping_record_text(const zv::protocol::jc2::Jc2MappingV7Config& c) { return json_or_debug(c); }

}  // namespace zv::cli::output
