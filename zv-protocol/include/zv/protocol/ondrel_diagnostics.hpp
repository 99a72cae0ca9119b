#pragma once
// The adapter's diagnostics on the INFO channel: the log request and its acknowledgement, the
// structured event, the legacy USB status event and the text chunks of one event's context.
// Like the other INFO records, each is the payload alone.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <zv/protocol/ondrel_info.hpp>

namespace zv::protocol::ondrel_info {

// --- Names of the values the diagnostics carry ------------------------------------------------

// What a diagnostic log request reads; any byte is kept.
enum class DiagnosticLogOp : std::uint8_t { ReadFlash = 1, ReadRam = 2, ReadText = 3, ReadFatal = 4 };
// "read-flash", "read-ram", "read-text", "read-fatal"; "unknown" for any other byte.
std::string_view name(DiagnosticLogOp op);

// "info", "warn", "error", "fatal"; else "unknown".
std::string_view diagnostic_severity_name(std::uint8_t severity);
// "unknown" (0), "usb", "ble", "mode", "fusion", "jc2", "system"; else "unknown".
std::string_view diagnostic_domain_name(std::uint8_t domain);
// The code's name within its domain ("USB_HID_NOT_READY", "JC2_SCAN_TIMEOUT", "OK", ...); "UNKNOWN"
// for a code the domain does not name.
std::string_view diagnostic_code_name(std::uint8_t domain, std::uint8_t code);
// "none", "kbm", "nspro", "xbox360", "fusion_kbm", "fusion_nspro", "fusion_xbox360"; else "unknown".
std::string_view diagnostic_signal_name(std::uint8_t signal);
// "unknown" (0), "usb_status", "usb_control", "ble_client", "fusion", "jc2", "system"; else "unknown".
std::string_view diagnostic_source_name(std::uint16_t source);
// The flag names joined by '|' ("popup|flash|flash-skipped|replay|ram"), "none" without any.
std::string diagnostic_flags_text(std::uint8_t flags);

// --- ONDREL_DIAGNOSTIC_LOG_REQ ----------------------------------------------------------------

// [op][start u16][limit] for the event logs; read-text puts the event's sequence number before
// the start: [3][seq u32][start u16][limit].
struct OndrelDiagnosticLogReq {
  static constexpr std::string_view record_name = "OndrelDiagnosticLogReq";

  DiagnosticLogOp op = DiagnosticLogOp::ReadFlash;
  std::uint32_t seq = 0;  // on the wire for read-text only
  std::uint16_t start = 0;
  std::uint8_t limit = 0;

  // TooShort below 4 bytes (8 for read-text).
  static InfoResult<OndrelDiagnosticLogReq> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  // {"limit", "op": name, "seq", "start"}.
  nlohmann::json to_json_value() const;
  bool operator==(const OndrelDiagnosticLogReq&) const = default;
};
void debug_write(std::string& out, const OndrelDiagnosticLogReq& r);

// --- ONDREL_DIAGNOSTIC_LOG_ACK ----------------------------------------------------------------

// The end of a replay, or the start of a text snapshot: exactly 8 bytes.
struct OndrelDiagnosticLogAck {
  static constexpr std::string_view record_name = "OndrelDiagnosticLogAck";
  static constexpr std::size_t size = 8;

  std::uint8_t status = 0;  // 0 is ok
  DiagnosticLogOp op = DiagnosticLogOp::ReadFlash;
  std::uint16_t total = 0;  // events, or bytes of text, the adapter holds
  std::uint16_t sent = 0;
  std::uint16_t start = 0;

  // LengthMismatch unless 8 bytes.
  static InfoResult<OndrelDiagnosticLogAck> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  // {"ok": status is 0, "op": name, "sent", "start", "status", "total"}.
  nlohmann::json to_json_value() const;
  bool operator==(const OndrelDiagnosticLogAck&) const = default;
};
void debug_write(std::string& out, const OndrelDiagnosticLogAck& a);

// --- ONDREL_DIAGNOSTIC_EVENT_V2 ---------------------------------------------------------------

// One diagnostic event, live or replayed: exactly 32 bytes, the last the XOR of the 31 before.
struct OndrelDiagnosticEvent {
  static constexpr std::string_view record_name = "OndrelDiagnosticEvent";
  static constexpr std::size_t size = 32;
  static constexpr std::uint8_t replay_flags = 0x18;  // replayed from flash (0x08) or RAM (0x10)

  std::uint8_t version = 0;
  std::uint8_t severity = 0;
  std::uint8_t domain = 0;
  std::uint8_t code = 0;
  std::uint32_t seq = 0;
  std::uint8_t device_type = 0;  // see device_type_name
  std::uint8_t signal = 0;
  std::uint8_t endpoint = 0;
  std::uint8_t flags = 0;
  std::int16_t errno_value = 0;
  std::uint16_t count = 0;
  std::uint32_t uptime_secs = 0;
  std::array<std::uint16_t, 4> args{};
  std::uint16_t source = 0;
  std::uint8_t magic = 0;
  std::uint8_t checksum = 0;  // as read or set; see expected_checksum

  // LengthMismatch unless 32 bytes; a bad checksum is kept (see checksum_ok).
  static InfoResult<OndrelDiagnosticEvent> parse(std::span<const std::uint8_t> payload);
  // The 32 bytes with the checksum as it stands.
  std::vector<std::uint8_t> to_bytes() const;
  // The XOR of the first 31 bytes.
  std::uint8_t expected_checksum() const;
  bool checksum_ok() const { return checksum == expected_checksum(); }
  bool replayed() const { return (flags & replay_flags) != 0; }
  // {"args", "checksum_ok", "code": name, "count", "device_type": name, "domain": name,
  //  "endpoint", "errno", "flags": text, "magic", "seq", "severity": name, "signal": name,
  //  "source": name, "uptime_secs", "version"}.
  nlohmann::json to_json_value() const;
  bool operator==(const OndrelDiagnosticEvent&) const = default;
};
void debug_write(std::string& out, const OndrelDiagnosticEvent& e);

// --- LEGACY_ONDREL_USB_STATUS_EVENT_DISABLED --------------------------------------------------

// The USB status event older firmware pushes: exactly 13 bytes.
struct LegacyUsbStatusEvent {
  static constexpr std::string_view record_name = "LegacyUsbStatusEvent";
  static constexpr std::size_t size = 13;

  std::uint8_t state = 0;  // 0 ok, 1 error
  std::uint8_t code = 0;   // see usb_error_name
  std::uint8_t device_type = 0;
  std::uint8_t signal = 0;  // see usb_signal_name
  std::uint8_t endpoint = 0;
  std::int16_t errno_value = 0;
  std::uint16_t count = 0;
  std::uint32_t uptime_secs = 0;

  // LengthMismatch unless 13 bytes.
  static InfoResult<LegacyUsbStatusEvent> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  // {"code": name, "count", "device_type": name, "endpoint", "errno", "signal": name,
  //  "state": name, "uptime_secs"}.
  nlohmann::json to_json_value() const;
  bool operator==(const LegacyUsbStatusEvent&) const = default;
};
void debug_write(std::string& out, const LegacyUsbStatusEvent& e);

// --- ONDREL_DIAGNOSTIC_TEXT_CHUNK -------------------------------------------------------------

// A piece of one event's text: [seq u32][offset u16][flags][length][text].
struct OndrelDiagnosticTextChunk {
  static constexpr std::string_view record_name = "OndrelDiagnosticTextChunk";
  static constexpr std::size_t header_size = 8;
  static constexpr std::uint8_t first_flag = 0x01, last_flag = 0x02;

  std::uint32_t seq = 0;
  std::uint16_t offset = 0;  // of the text within the event's whole text
  std::uint8_t flags = 0;
  std::vector<std::uint8_t> text;  // at most 255 bytes; the adapter's bytes, not checked as UTF-8

  // TooShort below 8 bytes; LengthMismatch when the length byte does not count the rest.
  static InfoResult<OndrelDiagnosticTextChunk> parse(std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> to_bytes() const;
  bool first() const { return (flags & first_flag) != 0; }
  bool last() const { return (flags & last_flag) != 0; }
  // {"first", "last", "offset", "seq", "text": the bytes read as UTF-8, bad sequences replaced}.
  nlohmann::json to_json_value() const;
  bool operator==(const OndrelDiagnosticTextChunk&) const = default;
};
void debug_write(std::string& out, const OndrelDiagnosticTextChunk& c);

// --- One event's text, gathered from its chunks ------------------------------------------------

// The chunks of one event's text as a snapshot receives them, before or after the
// acknowledgement that says how much text there is.
class DiagnosticTextAssembly {
 public:
  explicit DiagnosticTextAssembly(std::uint32_t seq) : seq_(seq) {}

  // Keeps a chunk of this event, the first at each offset; a repeated one is counted but not
  // kept. False, and nothing kept or counted, for another event's chunk.
  bool add(const OndrelDiagnosticTextChunk& chunk);
  // The contiguous text from `start`: chunks joined until a gap, an empty chunk or `limit` bytes.
  // Each chunk is read at most once, so the text ends where the offsets cannot go past 65535.
  std::string text(std::uint16_t start, std::uint16_t limit) const;
  // The chunks of this event received, at most 65535.
  std::uint16_t received() const { return received_; }

 private:
  std::uint32_t seq_;
  std::map<std::uint16_t, std::vector<std::uint8_t>> chunks_;
  std::uint16_t received_ = 0;
};

}  // namespace zv::protocol::ondrel_info
