#pragma once
// The adapter's binding command channel (BINDING_CMD_REQ 0x0F, BINDING_ACK 0x97) and the DFU
// control channel of an adapter in Peripheral DFU mode (DFU_CONTROL_REQ 0x10,
// DFU_CONTROL_ACK 0x98). Every frame is an INFO frame: type, payload length, payload.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

}  // namespace zv::protocol::ondrel_binding
