#include "zv/protocol/ondrel_usb.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include <zv/core/bytes.hpp>
#include <zv/core/hex.hpp>
#include "utf8.hpp"

namespace zv::protocol::ondrel_usb {

namespace {

using Kind = UsbFrameError::Kind;

UsbFrameError plain(Kind kind, std::uint64_t value = 0) { return {.kind = kind, .value = value}; }

std::string length_text(std::string_view what, std::size_t expected, std::size_t actual) {
  return fmt::format("{} length mismatch: expected {}, actual {}", what, expected, actual);
}

std::uint32_t byte_sum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (auto b : bytes) sum += b;
  return sum;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

}  // namespace

std::string_view name(UsbMessageKind kind) {
  switch (kind) {
    case UsbMessageKind::StatusQuery: return "StatusQuery";
    case UsbMessageKind::StatusSnapshot: return "StatusSnapshot";
    case UsbMessageKind::ControlSignal: return "ControlSignal";
    case UsbMessageKind::Ack: return "Ack";
    case UsbMessageKind::Nack: return "Nack";
    case UsbMessageKind::Reboot: return "Reboot";
    case UsbMessageKind::DeviceTypeSwitch: return "DeviceTypeSwitch";
    case UsbMessageKind::SessionKeyWrite: return "SessionKeyWrite";
    case UsbMessageKind::SessionKeyRead: return "SessionKeyRead";
    case UsbMessageKind::DfuPrepare: return "DfuPrepare";
    case UsbMessageKind::RoleSwitch: return "RoleSwitch";
    case UsbMessageKind::Unpair: return "Unpair";
    case UsbMessageKind::SmpData: return "SmpData";
    case UsbMessageKind::SmpResponse: return "SmpResponse";
    case UsbMessageKind::Jc2Control: return "Jc2Control";
    case UsbMessageKind::Jc2Event: return "Jc2Event";
    case UsbMessageKind::Jc2RawData: return "Jc2RawData";
    case UsbMessageKind::MacroControl: return "MacroControl";
    case UsbMessageKind::OndrelEvent: return "OndrelEvent";
    case UsbMessageKind::ReportEcho: return "ReportEcho";
  }
  return "Unknown";
}

std::optional<UsbMessageKind> kind_from_byte(std::uint8_t b) {
  if (b == 0x01 || b == 0x02 || (b >= 0x05 && b <= 0x14) || b == 0x20 || b == 0x21)
    return static_cast<UsbMessageKind>(b);
  return std::nullopt;
}

std::uint16_t host_flags(UsbMessageKind kind) {
  switch (kind) {
    case UsbMessageKind::SmpData:
    case UsbMessageKind::Jc2Control:
    case UsbMessageKind::MacroControl: return 0;
    default: return 1;
  }
}

std::string UsbFrameError::message() const {
  switch (kind) {
    case Kind::Truncated: return "truncated Ondrel USB frame";
    case Kind::InvalidMagic: return "invalid Ondrel USB magic";
    case Kind::UnsupportedVersion: return fmt::format("unsupported Ondrel USB envelope version {}", value);
    case Kind::UnknownKind: return fmt::format("unknown Ondrel USB message kind 0x{:02x}", value);
    case Kind::PayloadTooLarge: return fmt::format("Ondrel USB payload too large: {} bytes", value);
    case Kind::LengthMismatch:
      return fmt::format("Ondrel USB payload length mismatch: declared {}, actual {}", first, second);
    case Kind::ChecksumMismatch: return fmt::format("Ondrel USB checksum mismatch: expected {}, actual {}", first, second);
    case Kind::KindMismatch:
      return fmt::format("Ondrel USB payload kind mismatch: expected {}, actual {}", name(expected_kind),
                         name(actual_kind));
    case Kind::Malformed: return fmt::format("malformed Ondrel USB payload: {}", text);
  }
  return "Ondrel USB frame error";
}

UsbResult<std::vector<std::uint8_t>> encode_frame(const OndrelUsbFrame& frame) {
  if (frame.payload.size() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(plain(Kind::PayloadTooLarge, frame.payload.size()));
  zv::core::ByteWriter w(usb_header_size + frame.payload.size() + usb_trailer_size);
  w.bytes(usb_magic);
  w.u8(frame.version);
  w.u8(static_cast<std::uint8_t>(frame.kind));
  w.u16_le(frame.flags);
  w.u32_le(frame.request_id);
  w.u32_le(static_cast<std::uint32_t>(frame.payload.size()));
  w.bytes(frame.payload);
  w.u32_le(byte_sum(w.view()));
  return std::move(w).take();
}

UsbResult<OndrelUsbFrame> decode_frame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < usb_header_size + usb_trailer_size) return std::unexpected(plain(Kind::Truncated));
  if (!std::equal(usb_magic.begin(), usb_magic.end(), bytes.begin())) return std::unexpected(plain(Kind::InvalidMagic));
  zv::core::ByteReader r(bytes.subspan(4));
  const std::uint8_t version = r.u8();
  const std::uint8_t kind = r.u8();
  const std::uint16_t flags = r.u16_le();
  const std::uint32_t request_id = r.u32_le();
  const std::uint64_t n = r.u32_le();
  // 64-bit arithmetic: a declared length near 2^32 must not wrap the bound.
  if (bytes.size() < usb_header_size + usb_trailer_size + n) return std::unexpected(plain(Kind::Truncated));
  const auto body = bytes.first(usb_header_size + static_cast<std::size_t>(n));
  zv::core::ByteReader tr(bytes.subspan(body.size()));
  const std::uint32_t stored = tr.u32_le();
  const std::uint32_t computed = byte_sum(body);
  if (stored != computed)
    return std::unexpected(UsbFrameError{.kind = Kind::ChecksumMismatch, .first = stored, .second = computed});
  if (version != usb_envelope_version) return std::unexpected(plain(Kind::UnsupportedVersion, version));
  auto k = kind_from_byte(kind);
  if (!k) return std::unexpected(plain(Kind::UnknownKind, kind));
  OndrelUsbFrame f;
  f.version = version;
  f.kind = *k;
  f.flags = flags;
  f.request_id = request_id;
  f.payload.assign(body.begin() + usb_header_size, body.end());
  return f;
}

std::string_view name(NackCode code) {
  switch (code) {
    case NackCode::UnsupportedVersion: return "UnsupportedVersion";
    case NackCode::UnknownKind: return "UnknownKind";
    case NackCode::MalformedPayload: return "MalformedPayload";
    case NackCode::PayloadTooLarge: return "PayloadTooLarge";
    case NackCode::WrongDeviceType: return "WrongDeviceType";
    case NackCode::Busy: return "Busy";
    case NackCode::InternalError: return "InternalError";
    case NackCode::NotFound: return "NotFound";
    case NackCode::InvalidState: return "InvalidState";
    case NackCode::WrongRole: return "WrongRole";
    case NackCode::NotImplemented: return "NotImplemented";
  }
  return "Unknown";
}

UsbResult<UsbMessageKind> parse_ack_payload(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return UsbMessageKind::Ack;
  auto k = kind_from_byte(payload[0]);
  if (!k) return std::unexpected(plain(Kind::UnknownKind, payload[0]));
  return *k;
}

UsbResult<NackPayload> parse_nack_payload(std::span<const std::uint8_t> payload) {
  auto code_of = [](std::uint8_t b) -> UsbResult<NackCode> {
    if (b < 1 || b > 11) return std::unexpected(UsbFrameError::malformed(fmt::format("unknown error code {}", b)));
    return static_cast<NackCode>(b);
  };
  auto kind_of = [](std::uint8_t b) -> UsbResult<UsbMessageKind> {
    auto k = kind_from_byte(b);
    if (!k) return std::unexpected(plain(Kind::UnknownKind, b));
    return *k;
  };
  const std::size_t len = payload.size();
  if (len == 0) return std::unexpected(plain(Kind::Truncated));
  NackPayload out;
  if (len == 1) {
    auto c = code_of(payload[0]);
    if (!c) return std::unexpected(c.error());
    out.kind = UsbMessageKind::StatusQuery;
    out.code = *c;
    return out;
  }
  if (len >= 3 && len != std::size_t{payload[2]} + 3)
    return std::unexpected(UsbFrameError::malformed(length_text("Nack", std::size_t{payload[2]} + 3, len)));
  auto k = kind_of(payload[0]);
  if (!k) return std::unexpected(k.error());
  auto c = code_of(payload[1]);
  if (!c) return std::unexpected(c.error());
  out.kind = *k;
  out.code = *c;
  if (len >= 3) {
    auto text = payload.subspan(3);
    if (auto e = detail::utf8_error(text)) return std::unexpected(UsbFrameError::malformed("Nack UTF-8: " + *e));
    out.message.assign(text.begin(), text.end());
  }
  return out;
}

std::string_view name(AdapterDeviceType t) {
  switch (t) {
    case AdapterDeviceType::None: return "None";
    case AdapterDeviceType::Kbm: return "Kbm";
    case AdapterDeviceType::NsPro: return "NsPro";
    case AdapterDeviceType::Xbox360: return "Xbox360";
  }
  return "Unknown";
}

std::string_view name(AdapterBleState s) {
  switch (s) {
    case AdapterBleState::Disabled: return "Disabled";
    case AdapterBleState::Advertising: return "Advertising";
    case AdapterBleState::Connected: return "Connected";
    case AdapterBleState::Degraded: return "Degraded";
    case AdapterBleState::Disconnected: return "Disconnected";
  }
  return "Unknown";
}

UsbResult<StatusSnapshot> StatusSnapshot::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < 52) return std::unexpected(UsbFrameError::malformed(length_text("StatusSnapshot", 52, payload.size())));
  StatusSnapshot s;
  s.device_id = hex(payload.first(8));
  if (payload[16] > 3) return std::unexpected(UsbFrameError::malformed("unknown device_type"));
  s.device_type = static_cast<AdapterDeviceType>(payload[16]);
  auto version = payload.subspan(17, 12);
  auto zero = std::find(version.begin(), version.end(), 0);
  auto text = version.first(static_cast<std::size_t>(zero - version.begin()));
  if (auto e = detail::utf8_error(text))
    return std::unexpected(UsbFrameError::malformed(fmt::format("{} UTF-8: {}", "firmware_version", *e)));
  s.firmware_version.assign(text.begin(), text.end());
  auto hash = payload.subspan(29, 8);
  if (std::any_of(hash.begin(), hash.end(), [](std::uint8_t b) { return b != 0; })) s.firmware_hash = hex(hash);
  if (payload[37] > 4) return std::unexpected(UsbFrameError::malformed(fmt::format("unknown BLE state {}", payload[37])));
  s.ble_state = static_cast<AdapterBleState>(payload[37]);
  zv::core::ByteReader r(payload.subspan(38));
  s.uptime_secs = r.u32_le();
  s.capabilities.min_protocol_version = r.u8();
  s.capabilities.max_protocol_version = r.u8();
  s.capabilities.max_frame_size = r.u16_le();
  const std::uint8_t bits = r.u8();
  s.capabilities.supports_kbm = (bits & 0x03) != 0;
  s.capabilities.supports_nspro = (bits & 0x04) != 0;
  s.capabilities.supports_xbox360 = (bits & 0x08) != 0;
  s.capabilities.supports_interrupt_events = (bits & 0x80) != 0;
  s.capabilities.log_ring_capacity = r.u16_le();
  s.recent_log_count = r.u16_le();
  r.skip(1);
  if (payload.size() >= 54) s.jc2_connected_count = r.u16_le();
  return s;
}

namespace {

// `n` bytes from the leading hex pairs of `text`; bytes it does not give stay zero.
std::vector<std::uint8_t> hex_field(std::string_view text, std::size_t n) {
  std::vector<std::uint8_t> out(n, 0);
  auto decoded = zv::core::hex::decode(text.substr(0, std::min(text.size(), 2 * n) & ~std::size_t{1}));
  if (decoded) std::copy_n(decoded->begin(), std::min(n, decoded->size()), out.begin());
  return out;
}

}  // namespace

std::vector<std::uint8_t> StatusSnapshot::to_bytes() const {
  zv::core::ByteWriter w(54);
  w.bytes(hex_field(device_id, 8)).zeros(8).u8(static_cast<std::uint8_t>(device_type));
  std::vector<std::uint8_t> version(12, 0);
  std::copy_n(firmware_version.begin(), std::min(version.size(), firmware_version.size()), version.begin());
  w.bytes(version).bytes(hex_field(firmware_hash.value_or(""), 8)).u8(static_cast<std::uint8_t>(ble_state));
  w.u32_le(uptime_secs).u8(capabilities.min_protocol_version).u8(capabilities.max_protocol_version);
  w.u16_le(capabilities.max_frame_size);
  w.u8(static_cast<std::uint8_t>((capabilities.supports_kbm ? 0x03 : 0) | (capabilities.supports_nspro ? 0x04 : 0) |
                                 (capabilities.supports_xbox360 ? 0x08 : 0) |
                                 (capabilities.supports_interrupt_events ? 0x80 : 0)));
  w.u16_le(capabilities.log_ring_capacity).u16_le(recent_log_count).zeros(1).u16_le(jc2_connected_count);
  return std::move(w).take();
}

UsbResult<std::uint64_t> SessionKeyReadResponse::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() != 8)
    return std::unexpected(UsbFrameError::malformed(length_text("SessionKeyReadResponse", 8, payload.size())));
  zv::core::ByteReader r(payload);
  return r.u64_le();
}

std::string_view signal_type_name(std::uint8_t signal_type) {
  switch (signal_type) {
    case 0: return "kbm-keyboard";
    case 1: return "kbm-mouse";
    case 2: return "nspro";
    case 3: return "xbox360";
    default: return "unknown";
  }
}

UsbResult<ReportEchoPayload> parse_report_echo_payload(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return std::unexpected(plain(Kind::Truncated));
  return ReportEchoPayload{payload[0], {payload.begin() + 1, payload.end()}};
}

UsbResult<OndrelEvent> OndrelEvent::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < 4) return std::unexpected(plain(Kind::Truncated));
  const std::uint8_t severity = payload[0];
  if (severity > 4) return std::unexpected(UsbFrameError::malformed(fmt::format("unknown event severity {}", severity)));
  const std::size_t k = payload[1];
  const std::size_t m = static_cast<std::size_t>(payload[2] | (payload[3] << 8));
  if (payload.size() != 4 + k + m)
    return std::unexpected(UsbFrameError::malformed(length_text("OndrelEvent", 4 + k + m, payload.size())));
  auto code = payload.subspan(4, k);
  auto message = payload.subspan(4 + k, m);
  if (auto e = detail::utf8_error(code)) return std::unexpected(UsbFrameError::malformed("event code UTF-8: " + *e));
  if (auto e = detail::utf8_error(message))
    return std::unexpected(UsbFrameError::malformed("event message UTF-8: " + *e));
  return OndrelEvent{{code.begin(), code.end()}, {message.begin(), message.end()}, severity};
}

std::vector<std::uint8_t> encode_tagged_payload(std::uint8_t signal_type, std::span<const std::uint8_t> report) {
  std::vector<std::uint8_t> out;
  out.reserve(report.size() + 1);
  out.push_back(signal_type);
  out.insert(out.end(), report.begin(), report.end());
  return out;
}

std::vector<std::uint8_t> encode_byte_payload(std::uint8_t value) { return {value}; }

std::vector<std::uint8_t> encode_session_key_payload(std::uint64_t key) {
  zv::core::ByteWriter w(8);
  w.u64_le(key);
  return std::move(w).take();
}

void debug_write(std::string& out, AdapterDeviceType t) { out += name(t); }

}  // namespace zv::protocol::ondrel_usb
