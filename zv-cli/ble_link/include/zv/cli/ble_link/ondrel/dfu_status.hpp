#pragma once
// The DFU control channel's acknowledgement check and the wording of a status the adapter
// answers with that is not one.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <zv/core/bytes.hpp>
#include <zv/protocol/ondrel_binding.hpp>

namespace zv::cli::commands::ble::link {

using zv::protocol::ondrel_binding::DfuStatusDetail;

inline constexpr std::string_view malformed_dfu_control_ack = "Malformed DFU control ACK";
// "Ondrel rejected DFU control command 0x{command:02x} with status {status}".
std::string dfu_control_refusal(std::uint8_t command, std::uint8_t status);
// The ACK data (payload from byte 2) when the echo matches and the status is 0; a refusal, or
// "Malformed DFU control ACK" for a short payload or another echo.
std::expected<core::Bytes, std::string> check_dfu_control_ack(std::span<const std::uint8_t> payload,
                                                              std::uint8_t command);
// The record of the status's 12 bytes, else "Ondrel returned malformed DFU status detail".
std::expected<DfuStatusDetail, std::string> decode_dfu_status(std::span<const std::uint8_t> data);

}  // namespace zv::cli::commands::ble::link
