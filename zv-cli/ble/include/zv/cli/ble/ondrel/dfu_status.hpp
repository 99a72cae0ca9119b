#pragma once
// The DFU control channel's acknowledgement check and the 12-byte status of an adapter in
// persistent Peripheral DFU mode.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <zv/core/bytes.hpp>

namespace zv::cli::commands::ble::ondrel {

// Commands of the DFU control channel (frames in zv/protocol/ondrel_binding.hpp).
inline constexpr std::uint8_t DFU_STATUS = 0x01;
inline constexpr std::uint8_t DFU_CONFIRM_IMAGE = 0x02;
inline constexpr std::uint8_t DFU_EXIT = 0x03;
inline constexpr std::uint8_t DFU_REBOOT = 0x04;
inline constexpr std::uint8_t DFU_PERIPHERAL_MODE = 1;

struct DfuStatusDetail {
  std::uint8_t mode = 0;
  std::uint8_t phase = 0;
  std::uint8_t outcome = 0;
  std::array<std::uint8_t, 8> session{};
  bool image_confirmed = false;
  bool operator==(const DfuStatusDetail&) const = default;
};

inline constexpr std::string_view malformed_dfu_control_ack = "Malformed DFU control ACK";
// "Ondrel rejected DFU control command 0x{command:02x} with status {status}".
std::string dfu_control_refusal(std::uint8_t command, std::uint8_t status);
// The ACK data (payload from byte 2) when the echo matches and the status is 0; a refusal, or
// "Malformed DFU control ACK" for a short payload or another echo.
std::expected<core::Bytes, std::string> check_dfu_control_ack(std::span<const std::uint8_t> payload,
                                                              std::uint8_t command);
// Exactly 12 bytes, else "Ondrel returned malformed DFU status detail".
std::expected<DfuStatusDetail, std::string> decode_dfu_status(std::span<const std::uint8_t> data);

// "DFU mode=1 phase=2 outcome=0 session=0011223344556677 image_confirmed=true"
std::string dfu_status_text(const DfuStatusDetail& s);
// One compact object, members in byte order of their names.
std::string dfu_status_json(const DfuStatusDetail& s);

}  // namespace zv::cli::commands::ble::ondrel
