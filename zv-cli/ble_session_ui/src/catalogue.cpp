#include <zv/cli/ble_session_ui/catalogue.hpp>

#include <array>

#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::ble::session {
namespace {

constexpr std::string_view to_adapter = "app -> ondrel";
constexpr std::string_view from_adapter = "ondrel -> app";
constexpr std::nullopt_t none = std::nullopt;

constexpr std::array<InfoMessageSpec, 37> catalogue{{
    {"session-key-write-req", to_adapter, "8-byte session key",
     "Handshake path; use `ble handshake`, not normal session.", 0x01, 0x81, false},
    {"session-key-read-req", to_adapter, "empty", "Handshake/control-plane only; listed for protocol completeness.",
     0x02, 0x82, false},
    {"device-type-write-req", to_adapter, "device type: 01 kbm, 02 nspro, 03 xbox360",
     "Use `mode <kbm|nspro|xbox360>` or `info device-type-write-req <byte>`.", 0x03, 0x83, true},
    {"device-type-read-req", to_adapter, "empty", "Use `mode` or `mode status`.", 0x04, 0x84, true},
    {"reboot-req", from_adapter, "reason: 01 session-key, 02 device-type, 03 dfu",
     "Session sends REBOOT_ACK automatically when Ondrel writes this.", 0x05, 0x85, true},
    {"dfu-req", to_adapter, "empty", "Use `info dfu-req`.", 0x06, 0x86, true},
    {"jc2-control-req", to_adapter, "sub_cmd + params",
     "Use `jc2 ...` for typed subcommands or `info jc2-control-req <hex>`.", 0x07, 0x87, true},
    {"ondrel-reboot-req", to_adapter, "delay seconds", "Use `reboot ondrel`.", 0x08, 0x88, true},
    {"ondrel-status-req", to_adapter, "empty", "Use `status`.", 0x09, 0x8d, true},
    {"ondrel-capabilities-req", to_adapter, "empty", "Use `capabilities`.", 0x0a, 0x8e, true},
    {"ondrel-diagnostic-log-req", to_adapter, "op + args",
     "Use `diag flash [limit] [start]`, `diag ram [limit] [start]`, `diag fatal`, or `diag text <seq> [limit=4|all] "
     "[start]`.",
     0x0c, 0x93, true},
    {"device-id-write-req", from_adapter, "device id bytes", "Ondrel startup/info push.", 0x11, none, true},
    {"image-ver-write-req", from_adapter, "firmware version bytes/string", "Ondrel startup/info push.", 0x12, none,
     true},
    {"device-type-info-write-req", from_adapter, "current device type byte", "Ondrel startup/info push.", 0x13, none,
     true},
    {"log-write-req", from_adapter, "UTF-8/firmware log bytes", "Ondrel log push.", 0x1f, none, true},
    {"jc2-mapping-write-req", to_adapter, "45-byte Jc2MappingConfig",
     "Deprecated raw 0x20 diagnostic; use MSG_JC2_CONTROL_REQ read/write mapping.", 0x20, 0xa0, true},
    {"session-key-write-ack", from_adapter, "status + 8-byte session key echo", "Handshake ACK.", 0x81, none, false},
    {"session-key-read-ack", from_adapter, "status + 8-byte session key",
     "Protocol ACK; not part of normal HID session.", 0x82, none, false},
    {"device-type-write-ack", from_adapter, "status", "ACK for 0x03.", 0x83, none, true},
    {"device-type-read-ack", from_adapter, "status + device type", "ACK for 0x04.", 0x84, none, true},
    {"reboot-ack", to_adapter, "status: 00 approved, 01 denied", "Usually auto-sent by session.", 0x85, none, true},
    {"dfu-ack", from_adapter, "status", "ACK for 0x06.", 0x86, none, true},
    {"jc2-control-ack", from_adapter, "status + sub_cmd echo + payload", "ACK for 0x07.", 0x87, none, true},
    {"ondrel-reboot-ack", from_adapter, "status + delay seconds", "ACK for 0x08.", 0x88, none, true},
    {"ondrel-status-ack", from_adapter, "v1 status prefix; v2 appends USB ready/stage/error tail", "ACK for 0x09.",
     0x8d, none, true},
    {"ondrel-capabilities-ack", from_adapter, "status + protocol range + max frame + signal mask + log ring",
     "ACK for 0x0a.", 0x8e, none, true},
    {"jc2-state-changed", from_adapter, "new_state + detail", "JC2 push event.", 0x89, none, true},
    {"jc2-connected", from_adapter, "side + detail", "JC2 push event.", 0x8a, none, true},
    {"jc2-disconnected", from_adapter, "side + reason + detail", "JC2 push event.", 0x8b, none, true},
    {"jc2-raw-data", from_adapter, "side + seq + raw frame", "Requires `jc2 passthrough on`.", 0x8c, none, true},
    {"jc2-input-state", from_adapter, "side + seq + decoded buttons/stick/triggers/imu (23 bytes)",
     "Consumed by `jc2 monitor`; hidden from normal background INFO_RX logs.", 0x8f, none, true},
    {"ondrel-usb-input-ready", from_adapter, "same v2 payload as ondrel-status-ack",
     "Unsolicited push when Ondrel confirms the USB host is polling input.", 0x96, none, true},
    {"legacy-ondrel-usb-status-event-disabled", from_adapter, "legacy 13-byte USB status event",
     "Deprecated; new firmware should emit 0x92 ondrel-diagnostic-event-v2 instead.", 0x90, none, false},
    {"ondrel-diagnostic-event-v2", from_adapter, "32-byte structured diagnostic event",
     "Unified Ondrel diagnostic event for WARN/ERROR/FATAL and mode mismatch.", 0x92, none, true},
    {"ondrel-diagnostic-log-ack", from_adapter, "status + op + total_le16 + sent_le16 + start_le16",
     "Final ACK after stored event replay; pre-ACK before text snapshot chunks.", 0x93, none, true},
    {"ondrel-diagnostic-text-chunk", from_adapter, "event_seq_le32 + offset_le16 + flags + len + text",
     "Chunk of ERROR/FATAL text context requested by `diag text <seq>`.", 0x94, none, true},
    {"jc2-mapping-write-ack", from_adapter, "status", "Deprecated ACK for 0x20.", 0xa0, none, true},
}};

// Row index by type byte (-1: none), built at compile time so the lookup is one selection.
constexpr std::array<std::int8_t, 256> index_by_id = [] {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < catalogue.size(); ++i) t[catalogue[i].id] = static_cast<std::int8_t>(i);
  return t;
}();

// An optional "+", then at least one digit of `base`, value at most 255.
std::optional<std::uint8_t> parse_byte(std::string_view s, unsigned base) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else
      return std::nullopt;
    if (d >= base) return std::nullopt;
    value = value * base + d;
    if (value > 0xff) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::span<const InfoMessageSpec> info_messages() { return catalogue; }

const InfoMessageSpec* info_message_by_id(std::uint8_t id) {
  const auto i = index_by_id[id];
  return i < 0 ? nullptr : &catalogue[static_cast<std::size_t>(i)];
}

std::optional<std::uint8_t> find_info_message(std::string_view text) {
  std::string key(core::trim(text));
  for (auto& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  if (key.starts_with("0x")) return parse_byte(std::string_view(key).substr(2), 16);
  if (auto n = parse_byte(key, 10)) return n;
  for (const auto& row : catalogue)
    if (row.name == key) return row.id;
  return std::nullopt;
}

std::string info_messages_text(bool session_only) {
  std::string out = session_only ? "BLE INFO-channel message types available in `ble session`:\n"
                                 : "Controller App <-> Ondrel INFO message types:\n";
  for (const auto& row : catalogue) {
    if (session_only && !row.session) continue;
    std::string ack;
    if (row.ack)
      if (const auto* a = info_message_by_id(*row.ack)) ack = fmt::format(" ack=0x{:02x}/{}", a->id, a->name);
    out += fmt::format("  0x{:02x}  {:<28} {:<13} payload: {}{}\n", row.id, row.name, row.direction, row.payload, ack);
    out += fmt::format("          {}\n", row.note);
  }
  return out;
}

void print_info_messages(bool session_only) {
  auto text = info_messages_text(session_only);
  text.pop_back();
  output::write_line_stdout(text);
}

}  // namespace zv::cli::commands::ble::session
