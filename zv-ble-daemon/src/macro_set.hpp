#pragma once
// The macro step language of `peripheral.macro set` (action texts read for a target device into
// packed native action codes, which become frames and triggers), the set options, the
// one-macro configuration they build, and the merge of a configuration into the adapter's.
// Every failure is -32602 with the language's message.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zv/ble_daemon/rpc.hpp>
#include <zv/protocol/ondrel_macro.hpp>

namespace zv::ble_daemon::methods::macro_set {

namespace om = zv::protocol::ondrel_macro;

enum class NativeActionKind : std::uint8_t {
  KbmKey = 0,
  KbmModifier = 1,
  KbmMouseButton = 2,
  NsproButton = 3,
  NsproStick = 4,
  XboxButton = 5,
  XboxTrigger = 6,
  XboxStick = 7,
};

// Byte 0 the kind, bytes 1..3 its operands.
std::expected<std::uint32_t, rpc::RpcError> parse_macro_target(std::string_view text, om::OndrelMacroTarget target);
om::OndrelMacroFrameV1 frame_from_native_code(std::uint32_t code);
om::OndrelMacroTriggerV1 trigger_from_native_code(std::uint32_t code);

struct MacroSetOptions {
  std::string name;
  std::string trigger;
  std::string target = "kbm";
  std::vector<std::string> taps;
  std::string activator = "press";
  std::uint16_t tap_ms = 40;
  std::uint16_t gap_ms = 20;
  std::uint16_t hold_ms = 500;
  std::optional<std::uint8_t> deadzone;
  std::optional<std::uint8_t> threshold;
  bool passthrough = false;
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
