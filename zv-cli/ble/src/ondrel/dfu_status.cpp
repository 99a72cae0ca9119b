#include <zv/cli/ble/ondrel/dfu_status.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <zv/core/hex.hpp>

namespace zv::cli::commands::ble::ondrel {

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
  if (d.size() != 12) return std::unexpected(std::string("Ondrel returned malformed DFU status detail"));
  DfuStatusDetail s{.mode = d[0], .phase = d[1], .outcome = d[2], .image_confirmed = d[11] != 0};
  std::copy_n(d.begin() + 3, s.session.size(), s.session.begin());
  return s;
}

std::string dfu_status_text(const DfuStatusDetail& s) {
  return fmt::format("DFU mode={} phase={} outcome={} session={} image_confirmed={}", s.mode, s.phase, s.outcome,
                     core::hex::encode(s.session), s.image_confirmed);
}

std::string dfu_status_json(const DfuStatusDetail& s) {
  return fmt::format(R"({{"dfu_session_id":"{}","image_confirmed":{},"mode":{},"outcome":{},"phase":{}}})",
                     core::hex::encode(s.session), s.image_confirmed, s.mode, s.outcome, s.phase);
}

}  // namespace zv::cli::commands::ble::ondrel
