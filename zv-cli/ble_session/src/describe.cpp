#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/cli/ble_session/info_queries.hpp>

#include <optional>

#include <fmt/format.h>

#include <zv/ble/ondrel.hpp>
#include <zv/cli/printers/jc2_events.hpp>
#include <zv/cli/printers/ondrel_control.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/ondrel_info.hpp>
#include <zv/protocol/ondrel_jc2.hpp>
#include "session_words.hpp"

namespace zv::cli::commands::ble::session {

namespace {

namespace oi = zv::protocol::ondrel_info;
using Payload = std::span<const std::uint8_t>;

std::string_view input_side_name(std::uint8_t b) { return b == 0 ? "left" : b == 1 ? "right" : "unknown"; }
std::string masked(std::size_t n) { return std::string(2 * n, '*'); }

std::string detail(std::uint8_t type, Payload p) {
  if (const auto* query = info_query_answered_by(type)) return query->detail(p);
  switch (type) {
    case oi::DEVICE_TYPE_WRITE_REQ:
    case oi::DEVICE_TYPE_INFO_WRITE_REQ:
      if (const auto named = p.empty() ? std::nullopt : oi::known_device_type_name(p[0]))
        return fmt::format(" ({})", *named);
      return {};
    case oi::REBOOT_REQ: {
      const auto request = oi::RebootReq::parse(p);
      return printers::reboot_req_detail(request ? std::optional(*request) : std::nullopt);
    }
    case oi::DEVICE_ID_WRITE_REQ:
      return fmt::format(" (device_id={})", core::hex::encode(p));
    case oi::IMAGE_VER_WRITE_REQ:
      return fmt::format(" (firmware={})", format_firmware_version(p));
    case oi::LOG_WRITE_REQ: {
      std::string_view text(reinterpret_cast<const char*>(p.data()), p.size());
      // The adapter's own text: line breaks and other control characters are shown escaped,
      // so that a log push can neither break the line nor drive the terminal.
      if (core::is_valid_utf8(text)) return fmt::format(" ({})", core::escape_controls(text));
      return {};
    }
    case oi::SESSION_KEY_WRITE_ACK:
      return detail_of<oi::SessionKeyWriteAck>(p, printers::session_key_write_ack_detail);
    case oi::DEVICE_TYPE_WRITE_ACK:
    case oi::DFU_ACK:
    case oi::JC2_MAPPING_WRITE_ACK:
      return detail_of<oi::StatusByteAck>(p, printers::status_byte_ack_detail);
    case oi::DEVICE_TYPE_READ_ACK:
      return detail_of<oi::DeviceTypeReadAck>(p, printers::device_type_detail);
    case oi::JC2_CONTROL_ACK:
      return detail_of<oi::Jc2ControlAck>(p, printers::jc2_control_ack_detail);
    case oi::ONDREL_REBOOT_ACK:
      return detail_of<oi::OndrelRebootAck>(p, printers::reboot_ack_detail);
    case oi::JC2_STATE_CHANGED:
      return detail_of<oi::Jc2StateChanged>(p, printers::jc2_state_changed_detail);
    case oi::JC2_CONNECTED:
      return detail_of<oi::Jc2Connected>(p, printers::jc2_connected_detail);
    case oi::JC2_DISCONNECTED:
      return detail_of<oi::Jc2Disconnected>(p, printers::jc2_disconnected_detail);
    case oi::ONDREL_USB_INPUT_READY:
      return status_detail(p);
    case oi::LEGACY_ONDREL_USB_STATUS_EVENT_DISABLED:
      return legacy_usb_status_detail(p);
    case oi::ONDREL_DIAGNOSTIC_EVENT_V2:
      return diagnostic_event_detail(p);
    case oi::ONDREL_DIAGNOSTIC_LOG_ACK:
      return diagnostic_log_ack_detail(p);
    case oi::ONDREL_DIAGNOSTIC_TEXT_CHUNK:
      return diagnostic_text_chunk_detail(p);
    case oi::JC2_INPUT_STATE:
      if (auto s = protocol::jc2::parse_input_state_payload(p))
        return fmt::format(" (side={}, seq={}, buttons=0x{:06x}, stick=({},{}))", input_side_name(s->side), s->seq,
                           s->buttons, s->stick_x, s->stick_y);
      return {};
    default:
      return {};
  }
}

}  // namespace

std::string format_firmware_version(std::span<const std::uint8_t> payload) {
  if (payload.size() >= 3) return fmt::format("{}.{}.{}", payload[0], payload[1], payload[2]);
  std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  if (core::is_valid_utf8(text)) {
    while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    text = core::trim(text);
    if (!text.empty()) return core::escape_controls(text);
  }
  return core::hex::encode(payload);
}

std::string describe_info_frame(std::string_view label, std::span<const std::uint8_t> frame) {
  const auto f = zv::ble::ondrel::decode_info_frame(frame);
  const auto* row = info_message_by_id(f.frame_type);
  const Payload p(f.payload);
  std::string dump;
  switch (f.frame_type) {
    // The session key never reaches the screen.
    case oi::SESSION_KEY_WRITE_REQ:
      dump = masked(p.size());
      break;
    case oi::SESSION_KEY_WRITE_ACK:
    case oi::SESSION_KEY_READ_ACK:
      dump = core::hex::encode(p.first(std::min<std::size_t>(1, p.size())));
      if (p.size() > 1) dump += masked(std::min<std::size_t>(8, p.size() - 1));
      if (p.size() > 9) dump += core::hex::encode(p.subspan(9));
      break;
    default:
      dump = core::hex::encode(p);
  }
  if (dump.empty()) dump = "-";
  return fmt::format("[{}] 0x{:02x} {} len={} payload={}{}", label, f.frame_type, row ? row->name : "unknown", p.size(),
                     dump, detail(f.frame_type, p));
}

}  // namespace zv::cli::commands::ble::session
