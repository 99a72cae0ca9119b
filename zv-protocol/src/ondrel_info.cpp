#include "zv/protocol/ondrel_info.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <zv/core/bytes.hpp>
#include <zv/core/debug.hpp>

namespace zv::protocol::ondrel_info {

namespace {

template <std::size_t N>
std::string_view pick(const std::string_view (&names)[N], unsigned v) {
  return v < N ? names[v] : std::string_view{"unknown"};
}

constexpr std::string_view device_types[] = {"unknown", "kbm", "nspro", "xbox360"};
constexpr std::string_view usb_ready[] = {"waiting", "ready", "error", "suspended", "unsupported"};
constexpr std::string_view usb_stages[] = {"unknown",          "bus_reset",       "configured",     "hid_ready",
                                           "report_submitted", "host_polled",     "protocol_ready", "host_unconfirmed",
                                           "suspended",        "host_not_polling"};
constexpr std::string_view usb_statuses[] = {"ok", "error"};
constexpr std::string_view usb_codes[] = {"OK",
                                          "USB_HID_NOT_READY",
                                          "USB_HID_SEM_TIMEOUT",
                                          "USB_HID_SUBMIT_FAILED",
                                          "USB_XBOX_NOT_ENABLED",
                                          "USB_XBOX_NOT_POLLING",
                                          "USB_XBOX_SEND_FAILED",
                                          "USB_NSPRO_HOST_UNCONFIRMED",
                                          "USB_NSPRO_NOT_POLLING",
                                          "USB_NSPRO_QUEUE_BACKPRESSURE",
                                          "USB_XBOX_BUFFER_EXHAUSTED",
                                          "USB_XBOX_ENQUEUE_FAILED",
                                          "USB_XBOX_DISABLED_DURING_SEND"};
constexpr std::string_view usb_signals[] = {"kbm_keyboard", "kbm_mouse",  "nspro",        "xbox360",
                                            "fusion_mouse", "fusion_kbd", "fusion_nspro", "fusion_xbox360"};

}  // namespace

std::string InfoPayloadError::message() const {
  switch (kind) {
    case Kind::TooShort:
      return fmt::format("{} payload too short: expected {}, got {}", record, expected, got);
    case Kind::LengthMismatch:
      return fmt::format("{} payload length mismatch: expected {}, got {}", record, expected, got);
  }
  return fmt::format("{} payload invalid", record);
}

void debug_write(std::string& out, const InfoPayloadError& e) {
  zv::core::DebugStruct(out, e.kind == InfoPayloadError::Kind::TooShort ? "TooShort" : "LengthMismatch")
      .field("record", e.record)
      .field("expected", e.expected)
      .field("got", e.got)
      .finish();
}

std::optional<std::string_view> known_device_type_name(std::uint8_t wire) {
  if (wire == 0 || wire >= std::size(device_types)) return std::nullopt;
  return device_types[wire];
}
std::string_view device_type_name(std::uint8_t wire) { return pick(device_types, wire); }
std::string_view jc2_event_side_name(std::uint8_t side) {
  switch (side) {
    case 0x00:
      return "left";
    case 0x01:
      return "right";
    case 0xFF:
      return "both";
    default:
      return "unknown";
  }
}

std::string_view usb_ready_name(std::uint8_t code) { return pick(usb_ready, code); }
std::string_view usb_stage_name(std::uint8_t code) { return pick(usb_stages, code); }
std::string_view usb_status_name(std::uint8_t code) { return pick(usb_statuses, code); }
std::string_view usb_error_name(std::uint8_t code) { return pick(usb_codes, code); }
std::string_view usb_signal_name(std::uint8_t code) { return pick(usb_signals, code); }

// --- OndrelStatusAck ---------------------------------------------------------------------------

InfoResult<OndrelStatusAck> OndrelStatusAck::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < base_size)
    return std::unexpected(InfoPayloadError::too_short(record_name, base_size, payload.size()));
  zv::core::ByteReader r(payload);
  OndrelStatusAck s;
  s.status = r.u8();
  s.device_type = r.u8();
  s.firmware = r.array<3>();
  s.ble_state = r.u8();
  s.jc2_connected_count = r.u8();
  if (payload.size() >= usb_size) {
    UsbInputStatus u;
    u.ready = r.u8();
    u.stage = r.u8();
    u.flags = r.u8();
    u.status = r.u8();
    u.code = r.u8();
    u.signal = r.u8();
    u.endpoint = r.u8();
    u.errno_value = r.i16_le();
    s.usb = u;
  }
  return s;
}

std::optional<std::uint8_t> OndrelStatusAck::device_type_of(std::span<const std::uint8_t> payload) {
  zv::core::ByteReader r(payload);
  r.u8();  // status
  const std::uint8_t type = r.u8();
  if (r.failed()) return std::nullopt;
  return type;
}

std::vector<std::uint8_t> OndrelStatusAck::to_bytes() const {
  zv::core::ByteWriter w(usb_size);
  w.u8(status).u8(device_type).bytes(firmware).u8(ble_state).u8(jc2_connected_count);
  if (usb)
    w.u8(usb->ready)
        .u8(usb->stage)
        .u8(usb->flags)
        .u8(usb->status)
        .u8(usb->code)
        .u8(usb->signal)
        .u8(usb->endpoint)
        .i16_le(usb->errno_value);
  return std::move(w).take();
}

std::string OndrelStatusAck::firmware_text() const {
  return fmt::format("{}.{}.{}", firmware[0], firmware[1], firmware[2]);
}

nlohmann::json OndrelStatusAck::to_json_value() const {
  nlohmann::json usb_input = nullptr;
  if (usb)
    usb_input = {{"endpoint", usb->endpoint},
                 {"errno", usb->errno_value},
                 {"health_flags", usb->flags},
                 {"health_stage", usb_stage_name(usb->stage)},
                 {"ready_state", usb_ready_name(usb->ready)},
                 {"signal", usb_signal_name(usb->signal)},
                 {"status_code", usb_error_name(usb->code)},
                 {"status_state", usb_status_name(usb->status)}};
  return {{"ble_state", ble_state},
          {"device_type", device_type_name(device_type)},
          {"firmware_version", firmware_text()},
          {"jc2_connected_count", jc2_connected_count},
          {"ok", status == 0},
          {"usb_input", usb_input}};
}

void debug_write(std::string& out, const UsbInputStatus& u) {
  zv::core::DebugStruct(out, "UsbInputStatus")
      .field("ready", u.ready)
      .field("stage", u.stage)
      .field("flags", u.flags)
      .field("status", u.status)
      .field("code", u.code)
      .field("signal", u.signal)
      .field("endpoint", u.endpoint)
      .field("errno", u.errno_value)
      .finish();
}

void debug_write(std::string& out, const OndrelStatusAck& s) {
  zv::core::DebugStruct(out, "OndrelStatusAck")
      .field("status", s.status)
      .field("device_type", s.device_type)
      .field("firmware", s.firmware)
      .field("ble_state", s.ble_state)
      .field("jc2_connected_count", s.jc2_connected_count)
      .field("usb", s.usb)
      .finish();
}

// --- OndrelCapabilitiesAck -------------------------------------------------------------------------

InfoResult<OndrelCapabilitiesAck> OndrelCapabilitiesAck::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < size) return std::unexpected(InfoPayloadError::too_short(record_name, size, payload.size()));
  zv::core::ByteReader r(payload);
  OndrelCapabilitiesAck c;
  c.status = r.u8();
  c.min_protocol_version = r.u8();
  c.max_protocol_version = r.u8();
  c.max_frame_size = r.u16_le();
  c.signal_mask = r.u8();
  c.log_ring_capacity = r.u16_le();
  return c;
}

std::vector<std::uint8_t> OndrelCapabilitiesAck::to_bytes() const {
  zv::core::ByteWriter w(size);
  w.u8(status).u8(min_protocol_version).u8(max_protocol_version).u16_le(max_frame_size).u8(signal_mask);
  w.u16_le(log_ring_capacity);
  return std::move(w).take();
}

nlohmann::json OndrelCapabilitiesAck::to_json_value() const {
  return {{"log_ring_capacity", log_ring_capacity},
          {"max_frame_size", max_frame_size},
          {"max_protocol_version", max_protocol_version},
          {"min_protocol_version", min_protocol_version},
          {"ok", status == 0},
          {"signal_mask", signal_mask},
          {"supports_kbm", (signal_mask & 0x02) != 0},
          {"supports_nspro", (signal_mask & 0x04) != 0},
          {"supports_xbox360", (signal_mask & 0x08) != 0}};
}

void debug_write(std::string& out, const OndrelCapabilitiesAck& c) {
  zv::core::DebugStruct(out, "OndrelCapabilitiesAck")
      .field("status", c.status)
      .field("min_protocol_version", c.min_protocol_version)
      .field("max_protocol_version", c.max_protocol_version)
      .field("max_frame_size", c.max_frame_size)
      .field("signal_mask", c.signal_mask)
      .field("log_ring_capacity", c.log_ring_capacity)
      .finish();
}

// --- DeviceTypeReadAck ---------------------------------------------------------------------------

InfoResult<DeviceTypeReadAck> DeviceTypeReadAck::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < size) return std::unexpected(InfoPayloadError::too_short(record_name, size, payload.size()));
  return DeviceTypeReadAck{payload[0], payload[1]};
}

std::vector<std::uint8_t> DeviceTypeReadAck::to_bytes() const { return {status, device_type}; }

nlohmann::json DeviceTypeReadAck::to_json_value() const {
  return {{"device_type", device_type_name(device_type)}, {"ok", status == 0}};
}

void debug_write(std::string& out, const DeviceTypeReadAck& a) {
  zv::core::DebugStruct(out, "DeviceTypeReadAck")
      .field("status", a.status)
      .field("device_type", a.device_type)
      .finish();
}

// --- DeviceTypeInfoWriteReq ----------------------------------------------------------------------

InfoResult<DeviceTypeInfoWriteReq> DeviceTypeInfoWriteReq::parse(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return std::unexpected(InfoPayloadError::too_short(record_name, size, 0));
  if (payload.size() != size)
    return std::unexpected(InfoPayloadError::length_mismatch(record_name, size, payload.size()));
  return DeviceTypeInfoWriteReq{payload.front()};
}

std::vector<std::uint8_t> DeviceTypeInfoWriteReq::to_bytes() const { return {device_type}; }

nlohmann::json DeviceTypeInfoWriteReq::to_json_value() const { return {{"device_type", device_type_name(device_type)}}; }

void debug_write(std::string& out, const DeviceTypeInfoWriteReq& r) {
  zv::core::DebugStruct(out, "DeviceTypeInfoWriteReq").field("device_type", r.device_type).finish();
}

// --- OndrelRebootAck and RebootReq ---------------------------------------------------------------

InfoResult<OndrelRebootAck> OndrelRebootAck::parse(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return std::unexpected(InfoPayloadError::too_short(record_name, 1, 0));
  OndrelRebootAck a{.status = payload[0]};
  if (payload.size() >= 2) a.delay = payload[1];
  return a;
}

std::vector<std::uint8_t> OndrelRebootAck::to_bytes() const {
  if (delay) return {status, *delay};
  return {status};
}

nlohmann::json OndrelRebootAck::to_json_value() const {
  return {{"delay", delay ? nlohmann::json(*delay) : nlohmann::json(nullptr)}, {"ok", status == 0}};
}

void debug_write(std::string& out, const OndrelRebootAck& a) {
  zv::core::DebugStruct(out, "OndrelRebootAck").field("status", a.status).field("delay", a.delay).finish();
}

std::string_view name(RebootReason reason) {
  switch (reason) {
    case RebootReason::SessionKey:
      return "SessionKey";
    case RebootReason::DeviceType:
      return "DeviceType";
    case RebootReason::Dfu:
      return "Dfu";
  }
  return "Unknown";
}

InfoResult<RebootReq> RebootReq::parse(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return std::unexpected(InfoPayloadError::too_short(record_name, 1, 0));
  return RebootReq{static_cast<RebootReason>(payload[0])};
}

std::vector<std::uint8_t> RebootReq::to_bytes() const { return {static_cast<std::uint8_t>(reason)}; }

nlohmann::json RebootReq::to_json_value() const { return {{"reason", name(reason)}}; }

void debug_write(std::string& out, const RebootReq& r) {
  zv::core::DebugStruct(out, "RebootReq").field_raw("reason", name(r.reason)).finish();
}

// --- StatusByteAck and SessionKeyWriteAck --------------------------------------------------------

InfoResult<StatusByteAck> StatusByteAck::parse(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return std::unexpected(InfoPayloadError::too_short(record_name, 1, 0));
  return StatusByteAck{payload[0]};
}

std::vector<std::uint8_t> StatusByteAck::to_bytes() const { return {status}; }

nlohmann::json StatusByteAck::to_json_value() const { return {{"ok", status == 0}, {"status", status}}; }

void debug_write(std::string& out, const StatusByteAck& a) {
  zv::core::DebugStruct(out, "StatusByteAck").field("status", a.status).finish();
}

InfoResult<SessionKeyWriteAck> SessionKeyWriteAck::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < size) return std::unexpected(InfoPayloadError::too_short(record_name, size, payload.size()));
  zv::core::ByteReader r(payload);
  SessionKeyWriteAck a;
  a.status = r.u8();
  a.key = r.array<8>();
  return a;
}

std::vector<std::uint8_t> SessionKeyWriteAck::to_bytes() const {
  zv::core::ByteWriter w(size);
  w.u8(status).bytes(key);
  return std::move(w).take();
}

nlohmann::json SessionKeyWriteAck::to_json_value() const { return {{"ok", status == 0}, {"status", status}}; }

void debug_write(std::string& out, const SessionKeyWriteAck& a) {
  zv::core::DebugStruct(out, "SessionKeyWriteAck")
      .field("status", a.status)
      .field_raw("key", std::string(2 * a.key.size(), '*'))
      .finish();
}

}  // namespace zv::protocol::ondrel_info
