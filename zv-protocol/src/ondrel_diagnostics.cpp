#include "zv/protocol/ondrel_diagnostics.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include <zv/core/bytes.hpp>
#include <zv/core/debug.hpp>
#include <zv/core/unicode.hpp>

namespace zv::protocol::ondrel_info {

namespace {

template <std::size_t N>
std::string_view diag_pick(const std::string_view (&names)[N], unsigned v, std::string_view other = "unknown") {
  return v < N ? names[v] : other;
}

constexpr std::string_view diag_severities[] = {"info", "warn", "error", "fatal"};
constexpr std::string_view diag_domains[] = {"unknown", "usb", "ble", "mode", "fusion", "jc2", "system"};
constexpr std::string_view diag_signals[] = {"none",       "kbm",          "nspro",         "xbox360",
                                             "fusion_kbm", "fusion_nspro", "fusion_xbox360"};
constexpr std::string_view diag_sources[] = {"unknown", "usb_status", "usb_control", "ble_client",
                                             "fusion",  "jc2",        "system"};
constexpr std::string_view jc2_codes[] = {"JC2_LEFT_DISCONNECTED", "JC2_RIGHT_DISCONNECTED", "JC2_SCAN_TIMEOUT",
                                          "JC2_AUTH_FAILED", "JC2_IMU_PACKET_LOST"};
constexpr std::string_view system_codes[] = {"SYSTEM_WATCHDOG_RESET", "SYSTEM_ASSERT_FAILED",
                                             "SYSTEM_HARDFAULT",      "SYSTEM_EVENT_POOL_EXHAUSTED",
                                             "SYSTEM_HEAP_EXHAUSTED", "SYSTEM_STORAGE_WRITE_FAILED"};

}  // namespace

std::string_view name(DiagnosticLogOp op) {
  switch (op) {
    case DiagnosticLogOp::ReadFlash:
      return "read-flash";
    case DiagnosticLogOp::ReadRam:
      return "read-ram";
    case DiagnosticLogOp::ReadText:
      return "read-text";
    case DiagnosticLogOp::ReadFatal:
      return "read-fatal";
  }
  return "unknown";
}

std::string_view diagnostic_severity_name(std::uint8_t severity) { return diag_pick(diag_severities, severity); }
std::string_view diagnostic_domain_name(std::uint8_t domain) { return diag_pick(diag_domains, domain); }
std::string_view diagnostic_signal_name(std::uint8_t signal) { return diag_pick(diag_signals, signal); }
std::string_view diagnostic_source_name(std::uint16_t source) { return diag_pick(diag_sources, source); }

std::string_view diagnostic_code_name(std::uint8_t domain, std::uint8_t code) {
  switch (domain) {
    case 1: {
      const auto name = usb_error_name(code);
      return name == "unknown" ? "UNKNOWN" : name;
    }
    case 2:
      if (code == 0x40) return "BLE_INFO_TX_NOT_SUBSCRIBED";
      if (code == 0x41) return "BLE_HID_RX_DROPPED";
      return "UNKNOWN";
    case 3:
      if (code == 0x30) return "MODE_SIGNAL_MISMATCH";
      if (code == 0) return "OK";
      return "UNKNOWN";
    case 4:
      if (code == 0x50) return "FUSION_SIGNAL_UNSUPPORTED_FOR_MODE";
      if (code == 0x51) return "FUSION_OUTPUT_DROPPED";
      return "UNKNOWN";
    case 5:
      return code >= 0x60 ? diag_pick(jc2_codes, code - 0x60u, "UNKNOWN") : "UNKNOWN";
    case 6:
      return code >= 0x70 ? diag_pick(system_codes, code - 0x70u, "UNKNOWN") : "UNKNOWN";
    default:
      return code == 0 ? "OK" : "UNKNOWN";
  }
}

std::string diagnostic_flags_text(std::uint8_t f) {
  std::string out;
  auto add = [&](std::string_view w) {
    if (!out.empty()) out += '|';
    out += w;
  };
  if (f & 0x01) add("popup");
  if (f & 0x02) add("flash");
  if (f & 0x04) add("flash-skipped");
  if (f & OndrelDiagnosticEvent::replay_flags) add("replay");
  if (f & 0x10) add("ram");
  return out.empty() ? "none" : out;
}

// --- OndrelDiagnosticLogReq ----------------------------------------------------------------------

InfoResult<OndrelDiagnosticLogReq> OndrelDiagnosticLogReq::parse(std::span<const std::uint8_t> payload) {
  const bool text = !payload.empty() && DiagnosticLogOp{payload[0]} == DiagnosticLogOp::ReadText;
  const std::size_t need = text ? 8 : 4;
  if (payload.size() < need) return std::unexpected(InfoPayloadError::too_short(record_name, need, payload.size()));
  zv::core::ByteReader r(payload);
  OndrelDiagnosticLogReq q{.op = DiagnosticLogOp{r.u8()}};
  if (text) q.seq = r.u32_le();
  q.start = r.u16_le();
  q.limit = r.u8();
  return q;
}

std::vector<std::uint8_t> OndrelDiagnosticLogReq::to_bytes() const {
  zv::core::ByteWriter w(8);
  w.u8(static_cast<std::uint8_t>(op));
  if (op == DiagnosticLogOp::ReadText) w.u32_le(seq);
  w.u16_le(start).u8(limit);
  return std::move(w).take();
}

nlohmann::json OndrelDiagnosticLogReq::to_json_value() const {
  return {{"limit", limit}, {"op", name(op)}, {"seq", seq}, {"start", start}};
}

void debug_write(std::string& out, const OndrelDiagnosticLogReq& q) {
  zv::core::DebugStruct(out, "OndrelDiagnosticLogReq")
      .field_raw("op", name(q.op))
      .field("seq", q.seq)
      .field("start", q.start)
      .field("limit", q.limit)
      .finish();
}

// --- OndrelDiagnosticLogAck ----------------------------------------------------------------------

InfoResult<OndrelDiagnosticLogAck> OndrelDiagnosticLogAck::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() != size)
    return std::unexpected(InfoPayloadError::length_mismatch(record_name, size, payload.size()));
  zv::core::ByteReader r(payload);
  OndrelDiagnosticLogAck a{.status = r.u8(), .op = DiagnosticLogOp{r.u8()}};
  a.total = r.u16_le();
  a.sent = r.u16_le();
  a.start = r.u16_le();
  return a;
}

std::vector<std::uint8_t> OndrelDiagnosticLogAck::to_bytes() const {
  zv::core::ByteWriter w(size);
  w.u8(status).u8(static_cast<std::uint8_t>(op)).u16_le(total).u16_le(sent).u16_le(start);
  return std::move(w).take();
}

nlohmann::json OndrelDiagnosticLogAck::to_json_value() const {
  return {{"ok", status == 0}, {"op", name(op)},   {"sent", sent},
          {"start", start},    {"status", status}, {"total", total}};
}

void debug_write(std::string& out, const OndrelDiagnosticLogAck& a) {
  zv::core::DebugStruct(out, "OndrelDiagnosticLogAck")
      .field("status", a.status)
      .field_raw("op", name(a.op))
      .field("total", a.total)
      .field("sent", a.sent)
      .field("start", a.start)
      .finish();
}

// --- OndrelDiagnosticEvent -----------------------------------------------------------------------

InfoResult<OndrelDiagnosticEvent> OndrelDiagnosticEvent::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() != size)
    return std::unexpected(InfoPayloadError::length_mismatch(record_name, size, payload.size()));
  zv::core::ByteReader r(payload);
  OndrelDiagnosticEvent e;
  e.version = r.u8();
  e.severity = r.u8();
  e.domain = r.u8();
  e.code = r.u8();
  e.seq = r.u32_le();
  e.device_type = r.u8();
  e.signal = r.u8();
  e.endpoint = r.u8();
  e.flags = r.u8();
  e.errno_value = r.i16_le();
  e.count = r.u16_le();
  e.uptime_secs = r.u32_le();
  for (auto& a : e.args) a = r.u16_le();
  e.source = r.u16_le();
  e.magic = r.u8();
  e.checksum = r.u8();
  return e;
}

std::vector<std::uint8_t> OndrelDiagnosticEvent::to_bytes() const {
  zv::core::ByteWriter w(size);
  w.u8(version).u8(severity).u8(domain).u8(code).u32_le(seq);
  w.u8(device_type).u8(signal).u8(endpoint).u8(flags).i16_le(errno_value).u16_le(count).u32_le(uptime_secs);
  for (auto a : args) w.u16_le(a);
  w.u16_le(source).u8(magic).u8(checksum);
  return std::move(w).take();
}

std::uint8_t OndrelDiagnosticEvent::expected_checksum() const {
  const auto bytes = to_bytes();
  std::uint8_t x = 0;
  for (std::size_t i = 0; i + 1 < size; ++i) x ^= bytes[i];
  return x;
}

nlohmann::json OndrelDiagnosticEvent::to_json_value() const {
  return {{"args", args},
          {"checksum_ok", checksum_ok()},
          {"code", diagnostic_code_name(domain, code)},
          {"count", count},
          {"device_type", device_type_name(device_type)},
          {"domain", diagnostic_domain_name(domain)},
          {"endpoint", endpoint},
          {"errno", errno_value},
          {"flags", diagnostic_flags_text(flags)},
          {"magic", magic},
          {"seq", seq},
          {"severity", diagnostic_severity_name(severity)},
          {"signal", diagnostic_signal_name(signal)},
          {"source", diagnostic_source_name(source)},
          {"uptime_secs", uptime_secs},
          {"version", version}};
}

void debug_write(std::string& out, const OndrelDiagnosticEvent& e) {
  zv::core::DebugStruct(out, "OndrelDiagnosticEvent")
      .field("version", e.version)
      .field("severity", e.severity)
      .field("domain", e.domain)
      .field("code", e.code)
      .field("seq", e.seq)
      .field("device_type", e.device_type)
      .field("signal", e.signal)
      .field("endpoint", e.endpoint)
      .field("flags", e.flags)
      .field("errno_value", e.errno_value)
      .field("count", e.count)
      .field("uptime_secs", e.uptime_secs)
      .field("args", e.args)
      .field("source", e.source)
      .field("magic", e.magic)
      .field("checksum", e.checksum)
      .finish();
}

// --- LegacyUsbStatusEvent ------------------------------------------------------------------------

InfoResult<LegacyUsbStatusEvent> LegacyUsbStatusEvent::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() != size)
    return std::unexpected(InfoPayloadError::length_mismatch(record_name, size, payload.size()));
  zv::core::ByteReader r(payload);
  LegacyUsbStatusEvent e;
  e.state = r.u8();
  e.code = r.u8();
  e.device_type = r.u8();
  e.signal = r.u8();
  e.endpoint = r.u8();
  e.errno_value = r.i16_le();
  e.count = r.u16_le();
  e.uptime_secs = r.u32_le();
  return e;
}

std::vector<std::uint8_t> LegacyUsbStatusEvent::to_bytes() const {
  zv::core::ByteWriter w(size);
  w.u8(state).u8(code).u8(device_type).u8(signal).u8(endpoint).i16_le(errno_value).u16_le(count).u32_le(uptime_secs);
  return std::move(w).take();
}

nlohmann::json LegacyUsbStatusEvent::to_json_value() const {
  return {{"code", usb_error_name(code)},
          {"count", count},
          {"device_type", device_type_name(device_type)},
          {"endpoint", endpoint},
          {"errno", errno_value},
          {"signal", usb_signal_name(signal)},
          {"state", usb_status_name(state)},
          {"uptime_secs", uptime_secs}};
}

void debug_write(std::string& out, const LegacyUsbStatusEvent& e) {
  zv::core::DebugStruct(out, "LegacyUsbStatusEvent")
      .field("state", e.state)
      .field("code", e.code)
      .field("device_type", e.device_type)
      .field("signal", e.signal)
      .field("endpoint", e.endpoint)
      .field("errno_value", e.errno_value)
      .field("count", e.count)
      .field("uptime_secs", e.uptime_secs)
      .finish();
}

// --- OndrelDiagnosticTextChunk -------------------------------------------------------------------

InfoResult<OndrelDiagnosticTextChunk> OndrelDiagnosticTextChunk::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < header_size)
    return std::unexpected(InfoPayloadError::too_short(record_name, header_size, payload.size()));
  if (payload.size() != header_size + payload[7])
    return std::unexpected(InfoPayloadError::length_mismatch(record_name, header_size + payload[7], payload.size()));
  zv::core::ByteReader r(payload);
  OndrelDiagnosticTextChunk c;
  c.seq = r.u32_le();
  c.offset = r.u16_le();
  c.flags = r.u8();
  r.skip(1);
  const auto text = r.rest();
  c.text.assign(text.begin(), text.end());
  return c;
}

std::vector<std::uint8_t> OndrelDiagnosticTextChunk::to_bytes() const {
  zv::core::ByteWriter w(header_size + text.size());
  w.u32_le(seq).u16_le(offset).u8(flags).u8(static_cast<std::uint8_t>(text.size())).bytes(text);
  return std::move(w).take();
}

nlohmann::json OndrelDiagnosticTextChunk::to_json_value() const {
  return {{"first", first()},
          {"last", last()},
          {"offset", offset},
          {"seq", seq},
          {"text", zv::core::from_utf8_lossy(text)}};
}

void debug_write(std::string& out, const OndrelDiagnosticTextChunk& c) {
  zv::core::DebugStruct(out, "OndrelDiagnosticTextChunk")
      .field("seq", c.seq)
      .field("offset", c.offset)
      .field("flags", c.flags)
      .field("text", c.text)
      .finish();
}

// --- DiagnosticTextAssembly ----------------------------------------------------------------------

bool DiagnosticTextAssembly::add(const OndrelDiagnosticTextChunk& chunk) {
  if (chunk.seq != seq_) return false;
  chunks_.try_emplace(chunk.offset, chunk.text);
  if (received_ < 0xFFFF) ++received_;
  return true;
}

std::string DiagnosticTextAssembly::text(std::uint16_t start, std::uint16_t limit) const {
  std::string text;
  std::uint32_t cursor = start;
  while (text.size() < limit) {
    auto it = chunks_.find(static_cast<std::uint16_t>(cursor));
    if (cursor > 0xFFFF || it == chunks_.end() || it->second.empty()) break;
    const std::size_t take = std::min<std::size_t>(it->second.size(), limit - text.size());
    text.append(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(take));
    // A cursor that cannot move past 65535 would find the same chunk again: stop there.
    if (cursor + take > 0xFFFF) break;
    cursor += static_cast<std::uint32_t>(take);
  }
  return text;
}

}  // namespace zv::protocol::ondrel_info
