#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/cli/ble_session/info_queries.hpp>

#include <array>
#include <charconv>

#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::cli::commands::ble::session {

namespace {

namespace oi = zv::protocol::ondrel_info;

constexpr std::string_view app = to_adapter;
constexpr std::string_view dev = from_adapter;
constexpr std::optional<std::uint8_t> none = std::nullopt;

constexpr InfoMessageSpec before_query_requests[] = {
    {"session-key-write-req", app, "8-byte session key", "Handshake path; use `ble handshake`, not normal session.", oi::SESSION_KEY_WRITE_REQ, oi::SESSION_KEY_WRITE_ACK, false},
    {"session-key-read-req", app, "empty", "Handshake/control-plane only; listed for protocol completeness.", oi::SESSION_KEY_READ_REQ, oi::SESSION_KEY_READ_ACK, false},
    {"device-type-write-req", app, "device type: 01 kbm, 02 nspro, 03 xbox360",
     "Use `mode <kbm|nspro|xbox360>` or `info device-type-write-req <byte>`.", oi::DEVICE_TYPE_WRITE_REQ, oi::DEVICE_TYPE_WRITE_ACK, true},
    {"device-type-read-req", app, "empty", "Use `mode` or `mode status`.", oi::DEVICE_TYPE_READ_REQ, oi::DEVICE_TYPE_READ_ACK, true},
    {"reboot-req", dev, "reason: 01 session-key, 02 device-type, 03 dfu",
     "Session sends REBOOT_ACK automatically when Ondrel writes this.", oi::REBOOT_REQ, oi::REBOOT_ACK, true},
    {"dfu-req", app, "empty", "Use `info dfu-req`.", oi::DFU_REQ, oi::DFU_ACK, true},
    {"jc2-control-req", app, "sub_cmd + params", "Use `jc2 ...` for typed subcommands or `info jc2-control-req <hex>`.", oi::JC2_CONTROL_REQ, oi::JC2_CONTROL_ACK, true},
    {"ondrel-reboot-req", app, "delay seconds", "Use `reboot ondrel`.", oi::ONDREL_REBOOT_REQ, oi::ONDREL_REBOOT_ACK, true},
};
constexpr InfoMessageSpec before_query_answers[] = {
    {"ondrel-diagnostic-log-req", app, "op + args",
     "Use `diag flash [limit] [start]`, `diag ram [limit] [start]`, `diag fatal`, or `diag text <seq> [limit=4|all] "
     "[start]`.", oi::ONDREL_DIAGNOSTIC_LOG_REQ, oi::ONDREL_DIAGNOSTIC_LOG_ACK, true},
    {"device-id-write-req", dev, "device id bytes", "Ondrel startup/info push.", oi::DEVICE_ID_WRITE_REQ, none, true},
    {"image-ver-write-req", dev, "firmware version bytes/string", "Ondrel startup/info push.", oi::IMAGE_VER_WRITE_REQ, none, true},
    {"device-type-info-write-req", dev, "current device type byte", "Ondrel startup/info push.", oi::DEVICE_TYPE_INFO_WRITE_REQ, none, true},
    {"log-write-req", dev, "UTF-8/firmware log bytes", "Ondrel log push.", oi::LOG_WRITE_REQ, none, true},
    {"jc2-mapping-write-req", app, "45-byte Jc2MappingConfig",
     "Deprecated raw 0x20 diagnostic; use MSG_JC2_CONTROL_REQ read/write mapping.", oi::JC2_MAPPING_WRITE_REQ, oi::JC2_MAPPING_WRITE_ACK, true},
    {"session-key-write-ack", dev, "status + 8-byte session key echo", "Handshake ACK.", oi::SESSION_KEY_WRITE_ACK, none, false},
    {"session-key-read-ack", dev, "status + 8-byte session key", "Protocol ACK; not part of normal HID session.", oi::SESSION_KEY_READ_ACK, none, false},
    {"device-type-write-ack", dev, "status", "ACK for 0x03.", oi::DEVICE_TYPE_WRITE_ACK, none, true},
    {"device-type-read-ack", dev, "status + device type", "ACK for 0x04.", oi::DEVICE_TYPE_READ_ACK, none, true},
    {"reboot-ack", app, "status: 00 approved, 01 denied", "Usually auto-sent by session.", oi::REBOOT_ACK, none, true},
    {"dfu-ack", dev, "status", "ACK for 0x06.", oi::DFU_ACK, none, true},
    {"jc2-control-ack", dev, "status + sub_cmd echo + payload", "ACK for 0x07.", oi::JC2_CONTROL_ACK, none, true},
    {"ondrel-reboot-ack", dev, "status + delay seconds", "ACK for 0x08.", oi::ONDREL_REBOOT_ACK, none, true},
};
constexpr InfoMessageSpec after_query_answers[] = {
    {"jc2-state-changed", dev, "new_state + detail", "JC2 push event.", oi::JC2_STATE_CHANGED, none, true},
    {"jc2-connected", dev, "side + detail", "JC2 push event.", oi::JC2_CONNECTED, none, true},
    {"jc2-disconnected", dev, "side + reason + detail", "JC2 push event.", oi::JC2_DISCONNECTED, none, true},
    {"jc2-raw-data", dev, "side + seq + raw frame", "Requires `jc2 passthrough on`.", oi::JC2_RAW_DATA, none, true},
    {"jc2-input-state", dev, "side + seq + decoded buttons/stick/triggers/imu (23 bytes)",
     "Consumed by `jc2 monitor`; hidden from normal background INFO_RX logs.", oi::JC2_INPUT_STATE, none, true},
    {"ondrel-usb-input-ready", dev, "same v2 payload as ondrel-status-ack",
     "Unsolicited push when Ondrel confirms the USB host is polling input.", oi::ONDREL_USB_INPUT_READY, none, true},
    {"legacy-ondrel-usb-status-event-disabled", dev, "legacy 13-byte USB status event",
     "Deprecated; new firmware should emit 0x92 ondrel-diagnostic-event-v2 instead.", oi::LEGACY_ONDREL_USB_STATUS_EVENT_DISABLED, none, false},
    {"ondrel-diagnostic-event-v2", dev, "32-byte structured diagnostic event",
     "Unified Ondrel diagnostic event for WARN/ERROR/FATAL and mode mismatch.", oi::ONDREL_DIAGNOSTIC_EVENT_V2, none, true},
    {"ondrel-diagnostic-log-ack", dev, "status + op + total_le16 + sent_le16 + start_le16",
     "Final ACK after stored event replay; pre-ACK before text snapshot chunks.", oi::ONDREL_DIAGNOSTIC_LOG_ACK, none, true},
    {"ondrel-diagnostic-text-chunk", dev, "event_seq_le32 + offset_le16 + flags + len + text",
     "Chunk of ERROR/FATAL text context requested by `diag text <seq>`.", oi::ONDREL_DIAGNOSTIC_TEXT_CHUNK, none, true},
    {"jc2-mapping-write-ack", dev, "status", "Deprecated ACK for 0x20.", oi::JC2_MAPPING_WRITE_ACK, none, true},
};

// The INFO queries' requests and answers (info_queries.hpp) at their places among the others.
constexpr auto catalogue = [] {
  constexpr std::size_t queries = std::size(info_query_names::rows);
  std::array<InfoMessageSpec, std::size(before_query_requests) + queries + std::size(before_query_answers) + queries +
                                  std::size(after_query_answers)>
      rows{};
  std::size_t i = 0;
  for (const auto& row : before_query_requests) rows[i++] = row;
  for (const auto& query : info_query_names::rows) rows[i++] = query.request;
  for (const auto& row : before_query_answers) rows[i++] = row;
  for (const auto& query : info_query_names::rows) rows[i++] = query.answer;
  for (const auto& row : after_query_answers) rows[i++] = row;
  return rows;
}();

// An unsigned 8-bit number in `base`: an optional single "+", then at least one digit.
std::optional<std::uint8_t> parse_u8(std::string_view text, int base) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc{} || end != text.data() + text.size() || value > 0xff) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::span<const InfoMessageSpec> info_messages() { return catalogue; }

const InfoMessageSpec* info_message_by_id(std::uint8_t id) {
  for (const auto& row : catalogue)
    if (row.id == id) return &row;
  return nullptr;
}

std::optional<std::uint8_t> find_info_message(std::string_view text) {
  std::string key = core::to_ascii_lowercase(core::trim(text));
  for (auto& c : key)
    if (c == '_') c = '-';
  if (key.starts_with("0x")) return parse_u8(std::string_view(key).substr(2), 16);
  if (auto n = parse_u8(key, 10)) return n;
  for (const auto& row : catalogue)
    if (row.name == key) return row.id;
  return std::nullopt;
}

void print_info_messages(bool session_only) {
  std::string out = session_only ? "BLE INFO-channel message types available in `ble session`:\n"
                                 : "Controller App <-> Ondrel INFO message types:\n";
  for (const auto& row : catalogue) {
    if (session_only && !row.session) continue;
    std::string ack;
    if (row.ack)
      if (const auto* a = info_message_by_id(*row.ack)) ack = fmt::format(" ack=0x{:02x}/{}", a->id, a->name);
    out += fmt::format("  0x{:02x}  {:<28} {:<13} payload: {}{}\n          {}\n", row.id, row.name, row.direction,
                       row.payload, ack, row.note);
  }
  out.pop_back();
  app::output::write_line_stdout(out);
}

std::expected<std::vector<std::uint8_t>, std::string> build_info_frame(std::uint8_t id,
                                                                       std::span<const std::uint8_t> payload) {
  if (payload.size() > 255) return std::unexpected(fmt::format("payload too long: {} bytes", payload.size()));
  std::vector<std::uint8_t> frame{id, static_cast<std::uint8_t>(payload.size())};
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

std::expected<std::vector<std::uint8_t>, std::string> parse_payload_hex(std::optional<std::string_view> word) {
  if (!word) return std::vector<std::uint8_t>{};
  std::string_view rest = *word;
  while (rest.starts_with("0x")) rest.remove_prefix(2);
  while (rest.starts_with("0X")) rest.remove_prefix(2);
  std::string digits;
  std::size_t pos = 0;
  while (pos < rest.size()) {
    const std::size_t start = pos;
    auto c = core::next_char(rest, pos);
    if (!c) break;
    if (core::is_whitespace(*c) || *c == ':' || *c == '-' || *c == '_') continue;
    digits.append(rest.substr(start, pos - start));
  }
  auto bytes = core::hex::decode(digits);
  if (!bytes) return std::unexpected(std::string("payload must be even-length hex"));
  return std::move(*bytes);
}

}  // namespace zv::cli::commands::ble::session
