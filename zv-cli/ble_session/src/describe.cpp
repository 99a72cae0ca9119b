#include <zv/cli/ble_session/catalogue.hpp>

#include <fmt/format.h>

#include <zv/ble/ble/ondrel.hpp>
#include <zv/cli/printers/jc2_family.hpp>
#include <zv/cli/printers/jc2_status.hpp>
#include <zv/cli/printers/ondrel_control.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/ondrel_info.hpp>
#include "session_words.hpp"

namespace zv::cli::commands::ble::session {

namespace {

namespace oi = zv::protocol::ondrel_info;
using Payload = std::span<const std::uint8_t>;

std::string_view input_side_name(std::uint8_t b) { return b == 0 ? "left" : b == 1 ? "right" : "unknown"; }
std::string masked(std::size_t n) { return std::string(2 * n, '*'); }

std::string jc2_ack_detail(Payload p) {
  std::vector<std::string> parts{fmt::format("status=0x{:02x}", p[0]), fmt::format("sub=0x{:02x}", p[1])};
  if (p[0] == 0 && p[1] <= 0x13) {
    const std::uint8_t sub = p[1];
    if ((sub <= 2 || sub == 4 || sub == 5 || sub == 6 || sub == 9 || sub == 12) && p.size() >= 3) {
      parts.push_back(fmt::format("state={}", protocol::jc2::state_display_name(p[2])));
    } else if (sub == 3) {
      if (auto s = protocol::jc2::Jc2Status::parse(p.subspan(2))) parts.push_back(printers::jc2_status_detail(*s));
    } else if (sub == 0x13) {
      if (auto f = protocol::jc2::Jc2Families::parse(p.subspan(2))) parts.push_back(printers::jc2_family_detail(*f));
    }
  }
  return fmt::format(" ({})", fmt::join(parts, ", "));
}

std::string detail(std::uint8_t type, Payload p) {
  switch (type) {
    case oi::DEVICE_TYPE_WRITE_REQ:
    case oi::DEVICE_TYPE_INFO_WRITE_REQ:
      if (!p.empty() && p[0] >= 1 && p[0] <= 3) return fmt::format(" ({})", oi::device_type_name(p[0]));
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
      if (p.size() >= 9) return fmt::format(" (status=0x{:02x}, key={})", p[0], masked(8));
      return {};
    case oi::DEVICE_TYPE_WRITE_ACK:
    case oi::DFU_ACK:
    case oi::JC2_MAPPING_WRITE_ACK:
      if (!p.empty()) return fmt::format(" (status=0x{:02x})", p[0]);
      return {};
    case oi::DEVICE_TYPE_READ_ACK:
      if (auto a = oi::DeviceTypeReadAck::parse(p)) return printers::device_type_detail(*a);
      return {};
    case oi::JC2_CONTROL_ACK:
      if (p.size() >= 2) return jc2_ack_detail(p);
      return {};
    case oi::ONDREL_REBOOT_ACK:
      if (auto a = oi::OndrelRebootAck::parse(p)) return printers::reboot_ack_detail(*a);
      return {};
    case oi::JC2_STATE_CHANGED:
      if (!p.empty()) return fmt::format(" (state={})", protocol::jc2::state_display_name(p[0]));
      return {};
    case oi::JC2_CONNECTED:
      if (!p.empty()) return fmt::format(" (side={})", oi::jc2_event_side_name(p[0]));
      return {};
    case oi::JC2_DISCONNECTED:
      if (p.size() >= 2) return fmt::format(" (side={}, reason=0x{:02x})", oi::jc2_event_side_name(p[0]), p[1]);
      return {};
    case oi::ONDREL_CAPABILITIES_ACK:
      if (auto c = oi::OndrelCapabilitiesAck::parse(p)) return printers::capabilities_detail(*c);
      return {};
    case oi::ONDREL_STATUS_ACK:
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
  const auto f = zv::ble::ble::ondrel::decode_info_frame(frame);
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
