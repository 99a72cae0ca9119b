#pragma once
// The adapter's binding command channel (BINDING_CMD_REQ 0x0F, BINDING_ACK 0x97) and the DFU
// control channel of an adapter in Peripheral DFU mode (DFU_CONTROL_REQ 0x10,
// DFU_CONTROL_ACK 0x98). Every frame is an INFO frame: type, payload length, payload.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "zv/protocol/ondrel_info.hpp"

namespace zv::protocol::ondrel_binding {

inline constexpr std::uint8_t binding_cmd_req = 0x0F;
inline constexpr std::uint8_t binding_ack = 0x97;
inline constexpr std::uint8_t dfu_control_req = 0x10;
inline constexpr std::uint8_t dfu_control_ack = 0x98;

// Binding commands.
inline constexpr std::uint8_t snapshot_begin = 0x02;
inline constexpr std::uint8_t snapshot_item = 0x03;
inline constexpr std::uint8_t snapshot_commit = 0x04;
inline constexpr std::uint8_t session_accept = 0x05;
inline constexpr std::uint8_t session_reject = 0x06;

// DFU control commands. Confirm, exit and reboot carry the session id of the status first.
inline constexpr std::uint8_t dfu_status = 0x01;
inline constexpr std::uint8_t dfu_confirm_image = 0x02;
inline constexpr std::uint8_t dfu_exit = 0x03;
inline constexpr std::uint8_t dfu_reboot = 0x04;
// The status's mode byte of an adapter in persistent Peripheral DFU mode.
inline constexpr std::uint8_t dfu_peripheral_mode = 1;

// A request of either channel: the command byte and its body.
struct Request {
  std::uint8_t command = 0;
  std::vector<std::uint8_t> body;
  bool operator==(const Request&) const = default;
};
// An acknowledgement of either channel: status (0 accepted), the echoed command, the rest.
struct Ack {
  std::uint8_t status = 0;
  std::uint8_t command = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const Ack&) const = default;
};

// "payload too long: N" when the payload (command and body, or status, echo and data) passes
// 255 bytes.
std::expected<std::vector<std::uint8_t>, std::string> encode_binding_request(const Request& r);
std::expected<std::vector<std::uint8_t>, std::string> encode_binding_ack(const Ack& a);
std::expected<std::vector<std::uint8_t>, std::string> encode_dfu_control_request(const Request& r);
std::expected<std::vector<std::uint8_t>, std::string> encode_dfu_control_ack(const Ack& a);

// None unless the bytes are exactly one frame of that type: the length byte matches what
// follows, and the payload holds the command (requests) or status and echo (acks).
std::optional<Request> decode_binding_request(std::span<const std::uint8_t> frame);
std::optional<Ack> decode_binding_ack(std::span<const std::uint8_t> frame);
std::optional<Request> decode_dfu_control_request(std::span<const std::uint8_t> frame);
std::optional<Ack> decode_dfu_control_ack(std::span<const std::uint8_t> frame);

// The data of the acknowledgement of `dfu_status`: mode, phase, outcome, the 8-byte session id
// and whether the image is confirmed, 12 bytes.
struct DfuStatusDetail {
  static constexpr std::string_view record_name = "DfuStatusDetail";
  static constexpr std::size_t size = 12;

  std::uint8_t mode = 0;
  std::uint8_t phase = 0;
  std::uint8_t outcome = 0;
  std::array<std::uint8_t, 8> session{};
  bool image_confirmed = false;  // any non-zero byte

  // TooShort below 12 bytes, LengthMismatch above.
  static ondrel_info::InfoResult<DfuStatusDetail> parse(std::span<const std::uint8_t> data);
  std::vector<std::uint8_t> to_bytes() const;
  // {"dfu_session_id": hex, "image_confirmed", "mode", "outcome", "phase"}.
  nlohmann::json to_json_value() const;
  bool operator==(const DfuStatusDetail&) const = default;
};
void debug_write(std::string& out, const DfuStatusDetail& s);

}  // namespace zv::protocol::ondrel_binding
