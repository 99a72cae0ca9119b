#pragma once
// The words of `peripheral.macro set` and the macro library's build and merge as daemon
// errors: every failure is -32602 with the library's message.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zv/ble_daemon/rpc.hpp>
#include <zv/protocol/ondrel_macro_action.hpp>

namespace zv::ble_daemon::methods::macro_set {

namespace om = zv::protocol::ondrel_macro;

// The words of `macro set` (the macro itself and how the call runs).
struct MacroSetOptions : om::MacroSpec {
  bool dry_run = false;
  bool readback = false;
};

std::expected<MacroSetOptions, rpc::RpcError> parse_macro_set_options(const std::vector<std::string>& args);
// One trigger over the taps' frames and a closing frame, finalized.
std::expected<om::OndrelMacroV1Config, rpc::RpcError> build_macro_set_config(const MacroSetOptions& options);
// The device's macros whose identity the new configuration does not hold, then the new ones;
// finalized and validated.
std::expected<om::OndrelMacroV1Config, rpc::RpcError> merge_device_macro(const om::OndrelMacroV1Config& device,
                                                                         const om::OndrelMacroV1Config& added);

}  // namespace zv::ble_daemon::methods::macro_set
