#pragma once

// `ondrel macro` and `ondrel jc2`: the adapter's macro configuration and its
// Joy-Con 2 links, settings and mapping table over USB.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::ondrel {

using OptText = std::optional<std::string>;
using OptU8 = std::optional<std::uint8_t>;
using OptI16 = std::optional<std::int16_t>;

namespace macros {

// `get` and `list`.
struct MacroDeviceArgs {
  OptText device_id;
  bool json = false;
};
struct MacroShowArgs {
  std::string name;
  OptText device_id;
  bool json = false;
};
struct MacroSetArgs {
  std::string name;
  std::string trigger;
  std::string target = "kbm";
  std::vector<std::string> tap;
  OptText device_id;
  std::uint16_t tap_ms = 40;
  std::uint16_t gap_ms = 20;
  OptU8 deadzone;
  OptU8 threshold;
  std::string on = "press";
  std::uint16_t hold_ms = 500;
  bool passthrough = false;
  bool readback = false;
  bool dry_run = false;
  bool json = false;
};
struct MacroResetArgs {
  OptText device_id;
  bool readback = false;
  bool json = false;
};
struct MacroFileDeviceArgs {
  OptText device_id;
  std::string file;  // a path, as the system passed it
  bool json = false;
};
struct MacroImportArgs {
  OptText device_id;
  std::string file;
  bool dry_run = false;
  bool readback = false;
  bool merge = false;
  bool json = false;
};
struct MacroValidateArgs {
  std::string file;
  bool for_device = false;
  bool json = false;
};

struct Get { MacroDeviceArgs args; };
struct List { MacroDeviceArgs args; };
struct Show { MacroShowArgs args; };
struct Set { MacroSetArgs args; };
struct Reset { MacroResetArgs args; };
struct Export { MacroFileDeviceArgs args; };
struct Import { MacroImportArgs args; };
struct Validate { MacroValidateArgs args; };
struct Diff { MacroFileDeviceArgs args; };
struct Apply { MacroImportArgs args; };

}  // namespace macros

using OndrelMacroCommand = std::variant<macros::Get, macros::List, macros::Show, macros::Set, macros::Reset,
                                        macros::Export, macros::Import, macros::Validate, macros::Diff, macros::Apply>;

namespace jc2 {

struct Jc2DeviceArgs {
  OptText device_id;
  bool json = false;
};
struct Jc2ActivateArgs {
  OptText device_id;
  std::string target = "both";
  bool json = false;
};
struct Jc2DisconnectArgs {
  OptText device_id;
  std::string side = "both";
  bool json = false;
};
struct Jc2WriteMappingArgs {
  OptText device_id;
  std::string file;
  bool json = false;
};
struct Jc2SetMappingArgs {
  OptText device_id;
  std::vector<std::string> fields;
  bool json = false;
};
struct Jc2PassthroughArgs {
  std::string action;
  OptText device_id;
  std::uint64_t duration = 0;
  std::string format = "hex";
  bool json = false;
};
struct Jc2ImuArgs {
  std::string action;
  OptText device_id;
  bool left = false;
  bool right = false;
  bool both = false;
  bool json = false;
};
struct Jc2RumbleArgs {
  OptText device_id;
  std::string effect = "short";
  std::string side = "both";
  bool json = false;
};

// ---- mapping ----
struct Jc2MappingFileArgs {
  OptText device_id;
  std::string file;
  bool json = false;
};
struct Jc2MappingImportArgs {
  OptText device_id;
  std::string file;
  bool dry_run = false;
  bool readback = false;
  bool json = false;
};
struct Jc2MappingValidateArgs {
  std::string file;
  bool json = false;
};
struct Jc2MappingPresetArgs {
  std::string name;
  OptText device_id;
  bool dry_run = false;
  bool readback = false;
  bool json = false;
};
struct Jc2MappingSetArgs {
  OptText device_id;
  OptText imu_priority;
  OptText left_buttons;
  OptText right_buttons;
  OptText left_stick;
  OptText right_stick;
  OptText left_imu;
  OptText right_imu;
  OptU8 stick_deadzone;
  OptU8 stab_sensitivity;
  OptU8 imu_mouse_sensitivity;
  OptU8 punch_combo_window_level;
  OptText punch_haptic;
  bool dry_run = false;
  bool readback = false;
  bool json = false;
};
struct Jc2MappingBindArgs {
  OptText device_id;
  std::string target;
  std::string source;
  std::string to;
  OptI16 scale;
  OptI16 value;
  OptI16 sensitivity;
  bool invert = false;
  OptU8 param;
  OptU8 threshold;
  OptU8 deadzone;
  bool append = false;
  bool dry_run = false;
  bool readback = false;
  bool json = false;
};
struct Jc2MappingVectorArgs {
  OptText device_id;
  std::string target = "kbm";
  std::string source;
  OptI16 x, y, left, right, up, down;
  OptU8 deadzone;
  bool append = false;
  bool dry_run = false;
  bool readback = false;
  bool json = false;
};
namespace mapping {
struct Get { Jc2DeviceArgs args; };
struct Reset { Jc2DeviceArgs args; };
struct Export { Jc2MappingFileArgs args; };
struct Import { Jc2MappingImportArgs args; };
struct Validate { Jc2MappingValidateArgs args; };
struct Preset { Jc2MappingPresetArgs args; };
struct Diff { Jc2MappingFileArgs args; };
struct Set { Jc2MappingSetArgs args; };
struct Bind { Jc2MappingBindArgs args; };
struct Vector { Jc2MappingVectorArgs args; };
}  // namespace mapping
using Jc2MappingCommand = std::variant<mapping::Get, mapping::Reset, mapping::Export, mapping::Import, mapping::Validate,
                                       mapping::Preset, mapping::Diff, mapping::Set, mapping::Bind, mapping::Vector>;

// ---- IMU settings ----
struct Jc2ImuChannelSetArgs {
  OptText device_id;
  OptText channel;
  OptU8 legacy_punch_sensitivity;
  OptU8 stab_sensitivity;
  bool readback = false;
  bool json = false;
};
struct Jc2ImuAimSetArgs {
  OptText device_id;
  OptText target;
  OptText source;
  OptText mode;
  OptText imu_side;
  OptU8 sensitivity;
  OptU8 sensitivity_x;
  OptU8 sensitivity_y;
  OptI16 scale_x;
  OptI16 scale_y;
  OptU8 deadzone;
  std::optional<std::uint16_t> anti_deadzone;
  OptText invert_x;
  OptText invert_y;
  bool readback = false;
  bool json = false;
};
struct Jc2ImuMouseSetArgs {
  OptText device_id;
  OptText source;
  OptText mode;
  OptText imu_side;
  OptText sensitivity;
  OptText invert_x;
  OptText invert_y;
  bool readback = false;
  bool json = false;
};
struct ImuGet { Jc2DeviceArgs args; };
struct ImuOff { Jc2DeviceArgs args; };
using Jc2ImuChannelCommand = std::variant<ImuGet, Jc2ImuChannelSetArgs>;
using Jc2ImuAimCommand = std::variant<ImuGet, Jc2ImuAimSetArgs, ImuOff>;
using Jc2ImuMouseCommand = std::variant<ImuGet, Jc2ImuMouseSetArgs, ImuOff>;

struct Activate { Jc2ActivateArgs args; };
struct Deactivate { Jc2DeviceArgs args; };
struct Status { Jc2DeviceArgs args; };
struct Detail { Jc2DeviceArgs args; };
struct Family { Jc2DeviceArgs args; };
struct Disconnect { Jc2DisconnectArgs args; };
struct StopScan { Jc2DeviceArgs args; };
struct ResumeScan { Jc2DeviceArgs args; };
struct ReadMapping { Jc2DeviceArgs args; };
struct WriteMapping { Jc2WriteMappingArgs args; };
struct SetMapping { Jc2SetMappingArgs args; };
struct Mapping { Jc2MappingCommand command; };
struct Passthrough { Jc2PassthroughArgs args; };
struct Imu { Jc2ImuArgs args; };
struct Rumble { Jc2RumbleArgs args; };
struct ImuChannel { Jc2ImuChannelCommand command; };
struct ImuAim { Jc2ImuAimCommand command; };
struct ImuMouse { Jc2ImuMouseCommand command; };

}  // namespace jc2

using OndrelJc2Command =
    std::variant<jc2::Activate, jc2::Deactivate, jc2::Status, jc2::Detail, jc2::Family, jc2::Disconnect, jc2::StopScan,
                 jc2::ResumeScan, jc2::ReadMapping, jc2::WriteMapping, jc2::SetMapping, jc2::Mapping,
                 jc2::Passthrough, jc2::Imu, jc2::Rumble, jc2::ImuChannel, jc2::ImuAim, jc2::ImuMouse>;

zv::args::Command add_ondrel_macro_subcommands(zv::args::Command macro);
std::expected<OndrelMacroCommand, zv::args::ReadError> read_ondrel_macro(const zv::args::ArgMatches& macro);
zv::args::Command add_ondrel_jc2_subcommands(zv::args::Command jc2);
std::expected<OndrelJc2Command, zv::args::ReadError> read_ondrel_jc2(const zv::args::ArgMatches& jc2);

}  // namespace zv::cli::commands::ondrel
