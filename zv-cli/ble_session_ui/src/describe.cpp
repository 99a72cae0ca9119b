#include <zv/cli/ble_session_ui/describe.hpp>

#include <fmt/format.h>

#include <zv/ble/ble/ondrel.hpp>
#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/core/hex.hpp>

namespace zv::cli::commands::ble::session {

using Bytes = std::span<const std::uint8_t>;

std::optional<std::string> track_identity_push(IdentityPushState& state, std::span<const std::uint8_t> frame) {
  const auto f = zv::ble::ble::ondrel::decode_info_frame(frame);
  const Bytes p = f.payload;
  switch (f.frame_type) {
    case 0x11:
      state.device_id = core::hex::encode(p);
      break;
    case 0x12:
      state.firmware = format_firmware_version(p);
      break;
    case 0x13:
      state.mode = p.empty() ? std::nullopt : zv::ble::device_mode_from_wire(p[0]);
      break;
    default:
      break;
  }
  if (state.reported || f.frame_type != 0x13) return std::nullopt;
  if (!state.device_id && !state.firmware && !state.mode) return std::nullopt;
  state.reported = true;
  return fmt::format("Ondrel connected: device={} fw={} mode={}", state.device_id.value_or("?"),
                     state.firmware.value_or("?"), state.mode ? zv::ble::device_mode_name(*state.mode) : "?");
}

}  // namespace zv::cli::commands::ble::session
