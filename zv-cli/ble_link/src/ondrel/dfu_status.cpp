#include <zv/cli/ble_link/ondrel/dfu_status.hpp>

#include <fmt/format.h>

namespace zv::cli::commands::ble::link {

std::string dfu_control_refusal(std::uint8_t command, std::uint8_t status) {
  return fmt::format("Ondrel rejected DFU control command 0x{:02x} with status {}", command, status);
}

std::expected<core::Bytes, std::string> check_dfu_control_ack(std::span<const std::uint8_t> payload,
                                                              std::uint8_t command) {
  if (payload.size() < 2 || payload[1] != command) return std::unexpected(std::string(malformed_dfu_control_ack));
  if (payload[0] != 0) return std::unexpected(dfu_control_refusal(command, payload[0]));
  return core::Bytes(payload.begin() + 2, payload.end());
}

std::expected<DfuStatusDetail, std::string> decode_dfu_status(std::span<const std::uint8_t> d) {
  auto s = DfuStatusDetail::parse(d);
  if (!s) return std::unexpected(std::string("Ondrel returned malformed DFU status detail"));
  return *s;
}

}  // namespace zv::cli::commands::ble::link
