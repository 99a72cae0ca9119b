#pragma once
// The adapter's identity pushes (device id, firmware version, device type) turned into the one
// summary line a session shows when the adapter has identified itself.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <zv/ble/device_mode.hpp>
#include <zv/cli/ble_session/catalogue.hpp>

namespace zv::cli::commands::ble::session {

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
