#include <zv/cli/ble_session/describe.hpp>

#include <fmt/format.h>

#include <zv/ble/ondrel.hpp>
#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/core/hex.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::cli::commands::ble::session {

namespace oi = zv::protocol::ondrel_info;
using Bytes = std::span<const std::uint8_t>;

std::optional<std::string> track_identity_push(IdentityPushState& state, std::span<const std::uint8_t> frame) {
  const auto f = zv::ble::ondrel::decode_info_frame(frame);
  const Bytes p = f.payload;
  switch (f.frame_type) {
    case oi::DEVICE_ID_WRITE_REQ:
      state.device_id = core::hex::encode(p);
      break;
    case oi::IMAGE_VER_WRITE_REQ:
      state.firmware = format_firmware_version(p);
      break;
    case oi::DEVICE_TYPE_INFO_WRITE_REQ:
      state.mode = p.empty() ? std::nullopt : zv::ble::device_mode_from_wire(p[0]);
      break;
    default:
      break;
  }
  if (state.reported || f.frame_type != oi::DEVICE_TYPE_INFO_WRITE_REQ) return std::nullopt;
  if (!state.device_id && !state.firmware && !state.mode) return std::nullopt;
  state.reported = true;
  return fmt::format("Ondrel connected: device={} fw={} mode={}", state.device_id.value_or("?"),
                     state.firmware.value_or("?"), state.mode ? zv::ble::device_mode_name(*state.mode) : "?");
}

}  // namespace zv::cli::commands::ble::session
