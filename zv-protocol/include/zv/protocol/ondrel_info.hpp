#pragma once
// The adapter's INFO channel: the type byte of every message in both directions and the
// records of the payloads the host reads or the adapter writes. An INFO frame is
// [type][length][payload]; the records here are the payloads alone, whatever carries them.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zv::protocol::ondrel_info {

// --- Message types, named as the INFO message catalogue names them ---------------------------

inline constexpr std::uint8_t SESSION_KEY_WRITE_REQ = 0x01;
inline constexpr std::uint8_t SESSION_KEY_READ_REQ = 0x02;
inline constexpr std::uint8_t DEVICE_TYPE_WRITE_REQ = 0x03;
inline constexpr std::uint8_t DEVICE_TYPE_READ_REQ = 0x04;
inline constexpr std::uint8_t REBOOT_REQ = 0x05;  // the adapter asks, the host answers REBOOT_ACK
inline constexpr std::uint8_t DFU_REQ = 0x06;
inline constexpr std::uint8_t JC2_CONTROL_REQ = 0x07;
inline constexpr std::uint8_t ONDREL_REBOOT_REQ = 0x08;
inline constexpr std::uint8_t ONDREL_STATUS_REQ = 0x09;
inline constexpr std::uint8_t ONDREL_CAPABILITIES_REQ = 0x0A;
inline constexpr std::uint8_t MACRO_REQ = 0x0B;  // not in the catalogue
inline constexpr std::uint8_t ONDREL_DIAGNOSTIC_LOG_REQ = 0x0C;
inline constexpr std::uint8_t DEVICE_ID_WRITE_REQ = 0x11;
inline constexpr std::uint8_t IMAGE_VER_WRITE_REQ = 0x12;
inline constexpr std::uint8_t DEVICE_TYPE_INFO_WRITE_REQ = 0x13;
inline constexpr std::uint8_t LOG_WRITE_REQ = 0x1F;
inline constexpr std::uint8_t JC2_MAPPING_WRITE_REQ = 0x20;
inline constexpr std::uint8_t SESSION_KEY_WRITE_ACK = 0x81;
inline constexpr std::uint8_t SESSION_KEY_READ_ACK = 0x82;
inline constexpr std::uint8_t DEVICE_TYPE_WRITE_ACK = 0x83;
inline constexpr std::uint8_t DEVICE_TYPE_READ_ACK = 0x84;
inline constexpr std::uint8_t REBOOT_ACK = 0x85;
inline constexpr std::uint8_t DFU_ACK = 0x86;
inline constexpr std::uint8_t JC2_CONTROL_ACK = 0x87;
inline constexpr std::uint8_t ONDREL_REBOOT_ACK = 0x88;
inline constexpr std::uint8_t JC2_STATE_CHANGED = 0x89;
inline constexpr std::uint8_t JC2_CONNECTED = 0x8A;
inline constexpr std::uint8_t JC2_DISCONNECTED = 0x8B;
inline constexpr std::uint8_t JC2_RAW_DATA = 0x8C;
inline constexpr std::uint8_t ONDREL_STATUS_ACK = 0x8D;
inline constexpr std::uint8_t ONDREL_CAPABILITIES_ACK = 0x8E;
inline constexpr std::uint8_t JC2_INPUT_STATE = 0x8F;
inline constexpr std::uint8_t LEGACY_ONDREL_USB_STATUS_EVENT_DISABLED = 0x90;
inline constexpr std::uint8_t MACRO_ACK = 0x91;  // not in the catalogue
inline constexpr std::uint8_t ONDREL_DIAGNOSTIC_EVENT_V2 = 0x92;
inline constexpr std::uint8_t ONDREL_DIAGNOSTIC_LOG_ACK = 0x93;
inline constexpr std::uint8_t ONDREL_DIAGNOSTIC_TEXT_CHUNK = 0x94;
inline constexpr std::uint8_t ONDREL_USB_INPUT_READY = 0x96;
inline constexpr std::uint8_t JC2_MAPPING_WRITE_ACK = 0xA0;

// --- Errors ---------------------------------------------------------------------------------

// A payload the record cannot be read from. `record` names the record ("OndrelStatusAck").
struct InfoPayloadError {
  enum class Kind { TooShort, LengthMismatch };
  Kind kind = Kind::TooShort;
  std::string_view record;
  std::size_t expected = 0;
  std::size_t got = 0;

  static InfoPayloadError too_short(std::string_view record, std::size_t expected, std::size_t got) {
    return {Kind::TooShort, record, expected, got};
  }
  static InfoPayloadError length_mismatch(std::string_view record, std::size_t expected, std::size_t got) {
    return {Kind::LengthMismatch, record, expected, got};
  }
  // "OndrelStatusAck payload too short: expected 7, got 6" / "... length mismatch: ...".
  std::string message() const;
  bool operator==(const InfoPayloadError&) const = default;
};
void debug_write(std::string& out, const InfoPayloadError& e);
template <class T>
using InfoResult = std::expected<T, InfoPayloadError>;

// --- Names of the values the payloads carry ---------------------------------------------------

// The device-type byte (DeviceMode + 1) when it names a type: "kbm" (1), "nspro" (2), "xbox360"
// (3); none for another value, which each front end words its own way.
std::optional<std::string_view> known_device_type_name(std::uint8_t wire);
// The same, "unknown" for another value (the records' JSON and the printers' lines).
std::string_view device_type_name(std::uint8_t wire);
// The side a Joy-Con 2 event names (JC2_CONNECTED, JC2_DISCONNECTED, JC2_RAW_DATA): "left" (0),
// "right" (1), "both" (0xFF), else "unknown".
std::string_view jc2_event_side_name(std::uint8_t side);
// USB input readiness: "waiting", "ready", "error", "suspended", "unsupported", else "unknown".
std::string_view usb_ready_name(std::uint8_t code);
// USB stage: "bus_reset" (1) .. "host_not_polling" (9); 0 and anything else "unknown".
std::string_view usb_stage_name(std::uint8_t code);
// USB status: "ok", "error", else "unknown".
std::string_view usb_status_name(std::uint8_t code);
// The USB code table shared by every payload that carries one: "OK" (0) ..
// "USB_XBOX_DISABLED_DURING_SEND" (12), else "unknown".
std::string_view usb_error_name(std::uint8_t code);
// The USB signal type: "kbm_keyboard" (0) .. "fusion_xbox360" (7), else "unknown".
std::string_view usb_signal_name(std::uint8_t code);

// --- ONDREL_STATUS_ACK and ONDREL_USB_INPUT_READY ---------------------------------------------

// The USB input path, version 2 of the status payload (bytes 7 to 15).
struct UsbInputStatus {
  std::uint8_t ready = 0;
  std::uint8_t stage = 0;
  std::uint8_t flags = 0;
  std::uint8_t status = 0;
  std::uint8_t code = 0;
  std::uint8_t signal = 0;
  std::uint8_t endpoint = 0;
  std::int16_t errno_value = 0;  // the firmware's errno, signed
  bool operator==(const UsbInputStatus&) const = default;
};
void debug_write(std::string& out, const UsbInputStatus& u);

// The adapter's status: 7 bytes (version 1), 16 with the USB input part; bytes after 16 are
// ignored.
struct OndrelStatusAck {
  static constexpr std::string_view record_name = "OndrelStatusAck";
  static constexpr std::size_t base_size = 7;
  static constexpr std::size_t usb_size = 16;

  std::uint8_t status = 0;                 // 0 is ok
  std::uint8_t device_type = 0;            // DeviceMode + 1; see device_type_name
  std::array<std::uint8_t, 3> firmware{};  // major, minor, patch
  std::uint8_t ble_state = 0;
  std::uint8_t jc2_connected_count = 0;
  std::optional<UsbInputStatus> usb;

  // TooShort below 7 bytes.
  static InfoResult<OndrelStatusAck> parse(std::span<const std::uint8_t> payload);
  // The device type from the first two bytes alone: a status too short for the record still
  // says which type the adapter runs as. None below 2 bytes.
  static std::optional<std::uint8_t> device_type_of(std::span<const std::uint8_t> payload);
  // 7 bytes, or 16 with the USB part.
  std::vector<std::uint8_t> to_bytes() const;
  // {"ble_state", "device_type": name, "firmware_version": "1.12.3", "jc2_connected_count",
  //  "ok": status is 0, "usb_input": null or {"endpoint", "errno", "health_flags",
  //  "health_stage", "ready_state", "signal", "status_code", "status_state"}}; keys sorted.
  nlohmann::json to_json_value() const;
  // "1.12.3": major, minor and patch in decimal.
  std::string firmware_text() const;
  bool operator==(const OndrelStatusAck&) const = default;
};
void debug_write(std::string& out, const OndrelStatusAck& s);

// --- ONDREL_CAPABILITIES_ACK -------------------------------------------------------------------

// What the firmware speaks: 8 bytes; bytes after them are ignored.
struct OndrelCapabilitiesAck {
  static constexpr std::string_view record_name = "OndrelCapabilitiesAck";
  static constexpr std::size_t size = 8;

  std::uint8_t status = 0;  // 0 is ok
  std::uint8_t min_protocol_version = 0;
  std::uint8_t max_protocol_version = 0;
  std::uint16_t max_frame_size = 0;
  std::uint8_t signal_mask = 0;  // bit 1 kbm, bit 2 nspro, bit 3 xbox360
  std::uint16_t log_ring_capacity = 0;

  // TooShort below 8 bytes.
  static InfoResult<OndrelCapabilitiesAck> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  // {"log_ring_capacity", "max_frame_size", "max_protocol_version", "min_protocol_version", "ok",
  //  "signal_mask", "supports_kbm", "supports_nspro", "supports_xbox360"}; keys sorted.
  nlohmann::json to_json_value() const;
  bool operator==(const OndrelCapabilitiesAck&) const = default;
};
void debug_write(std::string& out, const OndrelCapabilitiesAck& c);

// --- DEVICE_TYPE_READ_ACK ------------------------------------------------------------------------

// The USB device type the adapter runs as: status and type, 2 bytes.
struct DeviceTypeReadAck {
  static constexpr std::string_view record_name = "DeviceTypeReadAck";
  static constexpr std::size_t size = 2;

  std::uint8_t status = 0;       // 0 is ok
  std::uint8_t device_type = 0;  // DeviceMode + 1; see device_type_name

  // TooShort below 2 bytes.
  static InfoResult<DeviceTypeReadAck> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  // {"device_type": name, "ok": status is 0}.
  nlohmann::json to_json_value() const;
  bool operator==(const DeviceTypeReadAck&) const = default;
};
void debug_write(std::string& out, const DeviceTypeReadAck& a);

// --- DEVICE_TYPE_INFO_WRITE_REQ -------------------------------------------------------------------

// The adapter's push of the USB device type it runs as, once it is linked: the type byte alone.
struct DeviceTypeInfoWriteReq {
  static constexpr std::string_view record_name = "DeviceTypeInfoWriteReq";
  static constexpr std::size_t size = 1;

  std::uint8_t device_type = 0;  // DeviceMode + 1; see device_type_name

  // TooShort when empty, LengthMismatch past its one byte.
  static InfoResult<DeviceTypeInfoWriteReq> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  // {"device_type": name}.
  nlohmann::json to_json_value() const;
  bool operator==(const DeviceTypeInfoWriteReq&) const = default;
};
void debug_write(std::string& out, const DeviceTypeInfoWriteReq& r);

// --- ONDREL_REBOOT_ACK and REBOOT_REQ ----------------------------------------------------------

// The adapter's answer to ONDREL_REBOOT_REQ: status (0 accepted) and the delay echoed, which
// older firmware leaves out.
struct OndrelRebootAck {
  static constexpr std::string_view record_name = "OndrelRebootAck";

  std::uint8_t status = 0;
  std::optional<std::uint8_t> delay;  // seconds

  // TooShort when empty.
  static InfoResult<OndrelRebootAck> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  // {"delay": seconds or null, "ok": status is 0}.
  nlohmann::json to_json_value() const;
  bool operator==(const OndrelRebootAck&) const = default;
};
void debug_write(std::string& out, const OndrelRebootAck& a);

// Why the adapter asks the host to approve a reboot (REBOOT_REQ).
enum class RebootReason : std::uint8_t { SessionKey = 1, DeviceType = 2, Dfu = 3 };
// "SessionKey", "DeviceType", "Dfu"; "Unknown" for any other byte.
std::string_view name(RebootReason reason);

// REBOOT_REQ, which the adapter sends and the host answers with REBOOT_ACK: one reason byte.
struct RebootReq {
  static constexpr std::string_view record_name = "RebootReq";

  RebootReason reason = RebootReason::SessionKey;  // any byte, named "Unknown" beyond the three

  // TooShort when empty.
  static InfoResult<RebootReq> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  // {"reason": its name}.
  nlohmann::json to_json_value() const;
  bool operator==(const RebootReq&) const = default;
};
void debug_write(std::string& out, const RebootReq& r);

// --- DEVICE_TYPE_WRITE_ACK, DFU_ACK and JC2_MAPPING_WRITE_ACK -----------------------------------

// The acknowledgements that answer with a status byte alone; bytes after it are ignored.
struct StatusByteAck {
  static constexpr std::string_view record_name = "StatusByteAck";

  std::uint8_t status = 0;  // 0 is ok

  // TooShort when empty.
  static InfoResult<StatusByteAck> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  // {"ok": status is 0, "status"}.
  nlohmann::json to_json_value() const;
  bool operator==(const StatusByteAck&) const = default;
};
void debug_write(std::string& out, const StatusByteAck& a);
using DeviceTypeWriteAck = StatusByteAck;
using DfuAck = StatusByteAck;
using Jc2MappingWriteAck = StatusByteAck;

// --- SESSION_KEY_WRITE_ACK -----------------------------------------------------------------------

// The handshake's acknowledgement: status and the session key echoed, 9 bytes; bytes after them
// are ignored.
struct SessionKeyWriteAck {
  static constexpr std::string_view record_name = "SessionKeyWriteAck";
  static constexpr std::size_t size = 9;

  std::uint8_t status = 0;  // 0 is ok
  std::array<std::uint8_t, 8> key{};

  // TooShort below 9 bytes.
  static InfoResult<SessionKeyWriteAck> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  // {"ok": status is 0, "status"}: the key is a secret and stays out, as it stays off the screen.
  nlohmann::json to_json_value() const;
  bool operator==(const SessionKeyWriteAck&) const = default;
};
// The key shows as 16 asterisks.
void debug_write(std::string& out, const SessionKeyWriteAck& a);

}  // namespace zv::protocol::ondrel_info
