#include <zv/cli/ble_session/catalogue.hpp>

#include <fmt/format.h>

#include <zv/cli/printers/ondrel_status.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/protocol/ondrel_info.hpp>
#include "session_words.hpp"

// The adapter's diagnostic payloads: status (v1 and v2), the structured diagnostic event, the
// legacy USB status event, the diagnostic log acknowledgement and the text chunks. Each detail
// is empty or starts with a blank; a wrong length is reported in the detail itself.

namespace zv::cli::commands::ble::session {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::int16_t i16(Bytes p, std::size_t at) { return static_cast<std::int16_t>(le16(p, at)); }
std::uint32_t u32(Bytes p, std::size_t at) {
  return static_cast<std::uint32_t>(p[at]) | (static_cast<std::uint32_t>(p[at + 1]) << 8) |
         (static_cast<std::uint32_t>(p[at + 2]) << 16) | (static_cast<std::uint32_t>(p[at + 3]) << 24);
}

template <std::size_t N>
std::string_view pick(const std::string_view (&names)[N], unsigned v, std::string_view other) {
  return v < N ? names[v] : other;
}

std::string_view diag_code_name(std::uint8_t domain, std::uint8_t code) {
  switch (domain) {
    case 1: {
      const auto name = zv::protocol::ondrel_info::usb_error_name(code);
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
    case 5: {
      constexpr std::string_view names[] = {"JC2_LEFT_DISCONNECTED", "JC2_RIGHT_DISCONNECTED", "JC2_SCAN_TIMEOUT",
                                            "JC2_AUTH_FAILED", "JC2_IMU_PACKET_LOST"};
      return code >= 0x60 ? pick(names, code - 0x60u, "UNKNOWN") : "UNKNOWN";
    }
    case 6: {
      constexpr std::string_view names[] = {"SYSTEM_WATCHDOG_RESET", "SYSTEM_ASSERT_FAILED",
                                            "SYSTEM_HARDFAULT",      "SYSTEM_EVENT_POOL_EXHAUSTED",
                                            "SYSTEM_HEAP_EXHAUSTED", "SYSTEM_STORAGE_WRITE_FAILED"};
      return code >= 0x70 ? pick(names, code - 0x70u, "UNKNOWN") : "UNKNOWN";
    }
    default:
      return code == 0 ? "OK" : "UNKNOWN";
  }
}

std::string diag_flags_text(std::uint8_t f) {
  std::string out;
  auto add = [&](std::string_view w) {
    if (!out.empty()) out += '|';
    out += w;
  };
  if (f & 0x01) add("popup");
  if (f & 0x02) add("flash");
  if (f & 0x04) add("flash-skipped");
  if (f & 0x18) add("replay");
  if (f & 0x10) add("ram");
  return out.empty() ? "none" : out;
}

}  // namespace

std::string status_detail(std::span<const std::uint8_t> p) {
  auto status = zv::protocol::ondrel_info::OndrelStatusAck::parse(p);
  return status ? printers::status_detail(*status) : std::string();
}

std::string diagnostic_event_detail(std::span<const std::uint8_t> p) {
  if (p.size() != 32) return fmt::format(" (invalid diag-v2 payload len={}, expected={})", p.size(), 32);
  constexpr std::string_view severities[] = {"info", "warn", "error", "fatal"};
  constexpr std::string_view domains[] = {"unknown", "usb", "ble", "mode", "fusion", "jc2", "system"};
  constexpr std::string_view signals[] = {"none",       "kbm",          "nspro",         "xbox360",
                                          "fusion_kbm", "fusion_nspro", "fusion_xbox360"};
  constexpr std::string_view sources[] = {"unknown", "usb_status", "usb_control", "ble_client",
                                          "fusion",  "jc2",        "system"};
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < 31; ++i) x ^= p[i];
  return fmt::format(
      " (v={} severity={} domain={} code={} seq={} mode={} signal={} endpoint=0x{:02x} errno={} count={} uptime={}s "
      "flags={} arg0={} arg1={} arg2={} arg3={} source={} magic=0x{:02x} checksum={})",
      p[0], pick(severities, p[1], "unknown"), pick(domains, p[2], "unknown"), diag_code_name(p[2], p[3]), u32(p, 4),
      zv::protocol::ondrel_info::device_type_name(p[8]), pick(signals, p[9], "unknown"), p[10], i16(p, 12), le16(p, 14),
      u32(p, 16), diag_flags_text(p[11]), le16(p, 20), le16(p, 22), le16(p, 24), le16(p, 26),
      pick(sources, le16(p, 28), "unknown"), p[30], x == p[31] ? "ok" : "bad");
}

std::string legacy_usb_status_detail(std::span<const std::uint8_t> p) {
  if (p.size() != 13) return fmt::format(" (legacy 0x90 disabled, invalid payload len={}, expected=13)", p.size());
  constexpr std::string_view states[] = {"OK", "ERROR"};
  constexpr std::string_view devices[] = {"unknown", "KBM", "NSPro", "Xbox360"};
  constexpr std::string_view signals[] = {"KBM Keyboard", "KBM Mouse",  "NSPro",        "Xbox360",
                                          "Fusion Mouse", "Fusion KBD", "Fusion NSPro", "Fusion Xbox360"};
  return fmt::format(
      " (legacy 0x90 disabled: state={} code={} device={} signal={} endpoint=0x{:02x} errno={} count={} uptime={}s; "
      "expect 0x92)",
      pick(states, p[0], "UNKNOWN"), zv::protocol::ondrel_info::usb_error_name(p[1]), pick(devices, p[2], "unknown"),
      pick(signals, p[3], "unknown"), p[4], i16(p, 5), le16(p, 7), u32(p, 9));
}

std::string diagnostic_log_ack_detail(std::span<const std::uint8_t> p) {
  if (p.size() != 8) return fmt::format(" (invalid diag-log-ack payload len={}, expected={})", p.size(), 8);
  constexpr std::string_view ops[] = {"unknown", "read-flash", "read-ram", "read-text", "read-fatal"};
  return fmt::format(" (status=0x{:02x}, op={}, total={}, sent={}, start={})", p[0], pick(ops, p[1], "unknown"),
                     le16(p, 2), le16(p, 4), le16(p, 6));
}

std::string diagnostic_text_chunk_detail(std::span<const std::uint8_t> p) {
  if (p.size() < 8 || p.size() != 8u + p[7])
    return fmt::format(" (invalid diag-text chunk len={}, min={})", p.size(), 8);
  std::string lossy = core::from_utf8_lossy(p.subspan(8));
  std::string escaped;
  for (char c : lossy) {
    if (c == '\r')
      escaped += "\\r";
    else if (c == '\n')
      escaped += "\\n";
    else
      escaped += c;
  }
  const auto kept = core::take_chars(escaped, 80);
  const std::uint8_t f = p[6];
  std::string flags = (f & 3) == 3 ? "first|last" : (f & 1) ? "first" : (f & 2) ? "last" : "none";
  // Other control characters of the adapter's text are escaped too, so none reaches the terminal.
  return fmt::format(" (seq={} offset={} flags={} len={} text=\"{}\")", u32(p, 0), le16(p, 4), flags, p.size() - 8,
                     core::escape_controls(kept));
}

}  // namespace zv::cli::commands::ble::session
