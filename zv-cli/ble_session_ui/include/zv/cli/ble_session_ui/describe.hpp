#pragma once
// One line of text per INFO frame that a session shows: the message name from the catalogue,
// the payload in hexadecimal and a decoded detail, with the adapter's diagnostic payloads and
// identity pushes. Nothing here fails: a payload that does not decode leaves the detail empty
// or says what is wrong with it. Session keys never appear in the clear, and texts that come
// from the adapter have their control characters escaped.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <zv/ble/device_mode.hpp>

namespace zv::cli::commands::ble::session {

// "[{label}] 0x{type} {name} len={n} payload={hex|-}{detail}".
std::string describe_info_frame(std::string_view label, std::span<const std::uint8_t> frame);
// The firmware version of an image-version push: "a.b.c" from three bytes or more, else the
// trimmed text, else the hexadecimal dump.
std::string format_firmware_version(std::span<const std::uint8_t> payload);

// The details of the diagnostic payloads (payload bytes after the INFO header); each is empty
// or starts with a blank.
std::string status_detail(std::span<const std::uint8_t> p);
std::string diagnostic_event_detail(std::span<const std::uint8_t> p);
std::string legacy_usb_status_detail(std::span<const std::uint8_t> p);
std::string diagnostic_log_ack_detail(std::span<const std::uint8_t> p);
std::string diagnostic_text_chunk_detail(std::span<const std::uint8_t> p);

// What the adapter's identity pushes told so far.
struct IdentityPushState {
  std::optional<std::string> device_id;
  std::optional<std::string> firmware;
  bool reported = false;
  std::optional<zv::ble::DeviceMode> mode;
};
// Records the push; on the first device-type push with something known, the one summary line
// "Ondrel connected: device={} fw={} mode={}".
std::optional<std::string> track_identity_push(IdentityPushState& state, std::span<const std::uint8_t> frame);

}  // namespace zv::cli::commands::ble::session
