#pragma once

// The `ble jc2` tree: Joy-Con 2 control over BLE INFO, and the records its lines become.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::ble::jc2 {

using OptText = std::optional<std::string>;
using OptU8 = std::optional<std::uint8_t>;
using OptI16 = std::optional<std::int16_t>;

struct Jc2CommonArgs {
  OptText device_id;
  OptText session_key;
  std::uint64_t wait = 30;
};
struct Jc2ActivateArgs {
  OptText device_id;
  OptText session_key;
  std::string side = "both";
  std::uint64_t wait = 30;
};
struct Jc2DisconnectArgs {
  OptText device_id;
  OptText session_key;
  std::string side = "both";
  std::uint64_t wait = 30;
};
struct Jc2WriteMappingArgs {
  OptText device_id;
  OptText session_key;
  std::string file;  // a path, as the system passed it
  std::uint64_t wait = 30;
};
struct Jc2SetMappingArgs {
  OptText device_id;
  OptText session_key;
  std::vector<std::string> fields;
  OptText file;
  std::uint64_t wait = 30;
};
struct Jc2PassthroughArgs {
  OptText device_id;
  OptText session_key;
  std::string enable;
  std::uint64_t wait = 30;
};
struct Jc2ImuArgs {
  OptText device_id;
  OptText session_key;
  std::string enable;
  bool left = false;
  bool right = false;
  bool both = false;
  std::uint64_t wait = 30;
};
struct Jc2RumbleArgs {
  OptText device_id;
  OptText session_key;
  std::string effect = "short";
  std::string side = "both";
  std::uint64_t wait = 30;
};

struct Jc2MappingFileArgs {
  OptText device_id;
  OptText session_key;
  std::string file;
  std::uint64_t wait = 30;
};
struct Jc2MappingImportArgs {
  OptText device_id;
  OptText session_key;
  std::string file;
  bool dry_run = false;
  bool readback = false;
  std::uint64_t wait = 30;
};
struct Jc2MappingValidateArgs {
  std::string file;
};
struct Jc2MappingPresetArgs {
  std::string name;
  OptText device_id;
  OptText session_key;
  bool dry_run = false;
  bool readback = false;
  std::uint64_t wait = 30;
};
struct Jc2MappingSetArgs {
  OptText device_id;
  OptText session_key;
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
  std::uint64_t wait = 30;
};
struct Jc2MappingBindArgs {
  OptText device_id;
  OptText session_key;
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
  std::uint64_t wait = 30;
};
struct Jc2MappingVectorArgs {
  OptText device_id;
  OptText session_key;
  std::string target = "kbm";
  std::string source;
  OptI16 x, y, left, right, up, down;
  OptU8 deadzone;
  bool append = false;
  bool dry_run = false;
  bool readback = false;
  std::uint64_t wait = 30;
};
namespace mapping {
struct Get { Jc2CommonArgs args; };
struct Reset { Jc2CommonArgs args; };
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

struct Jc2ImuChannelSetArgs {
  OptText device_id;
  OptText session_key;
  OptText channel;
  OptU8 legacy_punch_sensitivity;
  OptU8 stab_sensitivity;
  bool readback = false;
  std::uint64_t wait = 30;
};
struct Jc2ImuAimSetArgs {
  OptText device_id;
  OptText session_key;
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
  std::uint64_t wait = 30;
};
struct Jc2ImuMouseSetArgs {
  OptText device_id;
  OptText session_key;
  OptText source;
  OptText mode;
  OptText imu_side;
  OptText sensitivity;
  OptText invert_x;
  OptText invert_y;
  bool readback = false;
  std::uint64_t wait = 30;
};
struct ImuGet { Jc2CommonArgs args; };
struct ImuOff { Jc2CommonArgs args; };
using Jc2ImuChannelCommand = std::variant<ImuGet, Jc2ImuChannelSetArgs>;
using Jc2ImuAimCommand = std::variant<ImuGet, Jc2ImuAimSetArgs, ImuOff>;
using Jc2ImuMouseCommand = std::variant<ImuGet, Jc2ImuMouseSetArgs, ImuOff>;

struct Activate { Jc2ActivateArgs args; };
struct Deactivate { Jc2CommonArgs args; };
struct Status { Jc2CommonArgs args; };
struct Detail { Jc2CommonArgs args; };
struct Family { Jc2CommonArgs args; };
struct StopScan { Jc2CommonArgs args; };
struct ResumeScan { Jc2CommonArgs args; };
struct Disconnect { Jc2DisconnectArgs args; };
struct ReadMapping { Jc2CommonArgs args; };
struct WriteMapping { Jc2WriteMappingArgs args; };
struct SetMapping { Jc2SetMappingArgs args; };
struct Mapping { Jc2MappingCommand command; };
struct Passthrough { Jc2PassthroughArgs args; };
struct Imu { Jc2ImuArgs args; };
struct Rumble { Jc2RumbleArgs args; };
struct ImuChannel { Jc2ImuChannelCommand command; };
struct ImuAim { Jc2ImuAimCommand command; };
struct ImuMouse { Jc2ImuMouseCommand command; };

using Jc2Command = std::variant<Activate, Deactivate, Status, Detail, Family, StopScan, ResumeScan, Disconnect,
                                ReadMapping, WriteMapping, SetMapping, Mapping, Passthrough, Imu, Rumble, ImuChannel,
                                ImuAim, ImuMouse>;

// Adds the 18 subcommands of `ble jc2` to the command so named.
zv::args::Command add_jc2_subcommands(zv::args::Command jc2);
std::expected<Jc2Command, zv::args::ReadError> read_jc2(const zv::args::ArgMatches& jc2);

}  // namespace zv::cli::commands::ble::jc2
