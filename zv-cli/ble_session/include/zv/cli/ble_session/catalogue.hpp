#pragma once
// The INFO message catalogue (the one table of the message types on the INFO channel), the
// one-line description of a frame, and the small frame and payload helpers of the session's
// raw INFO commands.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv::cli::commands::ble::session {

struct InfoMessageSpec {
  std::string_view name;       // kebab case, unique
  std::string_view direction;  // "app -> ondrel" or "ondrel -> app"
  std::string_view payload;
  std::string_view note;
  std::uint8_t id = 0;
  std::optional<std::uint8_t> ack;  // the acknowledging message's id
  bool session = false;             // listed in the session listing
};

// The 37 rows in catalogue order.
std::span<const InfoMessageSpec> info_messages();
const InfoMessageSpec* info_message_by_id(std::uint8_t id);
// A catalogue name (any case, "_" read as "-", trimmed), "0x" and up to two hex digits, or a
// decimal 0..255; a type byte that may have no row.
std::optional<std::uint8_t> find_info_message(std::string_view text);
// The full listing (37 rows) or the session listing (32 rows) on stdout.
void print_info_messages(bool session_only);
// "BLE session command surface:", the command overview, then the session listing.
void print_session_commands();

// "[{label}] 0x{type:02x} {name} len={n} payload={hex|-}{detail}"; session keys masked.
std::string describe_info_frame(std::string_view label, std::span<const std::uint8_t> frame);
// The firmware version text of an image-version push.
std::string format_firmware_version(std::span<const std::uint8_t> payload);

// The details of the adapter's diagnostic payloads (the bytes after the INFO header): status
// acknowledgement and USB-ready push (0x8D, 0x96), legacy USB status (0x90), diagnostic event
// (0x92), diagnostic log acknowledgement (0x93), diagnostic text chunk (0x94). Each is empty or
// starts with a blank.
std::string status_detail(std::span<const std::uint8_t> p);
std::string legacy_usb_status_detail(std::span<const std::uint8_t> p);
std::string diagnostic_event_detail(std::span<const std::uint8_t> p);
std::string diagnostic_log_ack_detail(std::span<const std::uint8_t> p);
std::string diagnostic_text_chunk_detail(std::span<const std::uint8_t> p);

// [id][length][payload]; "payload too long: {len} bytes" past 255 bytes.
std::expected<std::vector<std::uint8_t>, std::string> build_info_frame(std::uint8_t id,
                                                                       std::span<const std::uint8_t> payload);
// Hex digits to bytes; no word gives no bytes; "0x"/"0X" and white space dropped; else
// "payload must be even-length hex".
std::expected<std::vector<std::uint8_t>, std::string> parse_payload_hex(std::optional<std::string_view> word);

}  // namespace zv::cli::commands::ble::session
