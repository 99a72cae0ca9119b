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
#include <zv/cli/jc2/grammar/jc2_records.hpp>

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

// Each word below `ondrel macro` is a row (zv/cli/macro/ondrel_macro.hpp); these add what a
// word's command has of its own and read its matches into the record. Words with the same
// options share a pair.

// `get` (also `print`) and `list`.
zv::args::Command macro_get_arguments(zv::args::Command get);
zv::args::Command macro_device_arguments(zv::args::Command c);
std::expected<MacroDeviceArgs, zv::args::ReadError> read_macro_device(const zv::args::ArgMatches& c);
zv::args::Command macro_show_arguments(zv::args::Command show);
std::expected<MacroShowArgs, zv::args::ReadError> read_macro_show(const zv::args::ArgMatches& show);
zv::args::Command macro_set_arguments(zv::args::Command set);
std::expected<MacroSetArgs, zv::args::ReadError> read_macro_set(const zv::args::ArgMatches& set);
zv::args::Command macro_reset_arguments(zv::args::Command reset);
std::expected<MacroResetArgs, zv::args::ReadError> read_macro_reset(const zv::args::ArgMatches& reset);
// `export` and `diff`.
zv::args::Command macro_file_arguments(zv::args::Command c);
std::expected<MacroFileDeviceArgs, zv::args::ReadError> read_macro_file(const zv::args::ArgMatches& c);
// `import` and `apply`.
zv::args::Command macro_import_arguments(zv::args::Command c);
std::expected<MacroImportArgs, zv::args::ReadError> read_macro_import(const zv::args::ArgMatches& c);
zv::args::Command macro_validate_arguments(zv::args::Command validate);
std::expected<MacroValidateArgs, zv::args::ReadError> read_macro_validate(const zv::args::ArgMatches& validate);

}  // namespace macros

namespace jc2 {

// The link of every `ondrel jc2` record that talks to the adapter.
struct Jc2DeviceArgs {
  OptText device_id;
  bool json = false;
};
namespace records = zv::cli::commands::jc2::records;

struct Jc2ActivateArgs {
  OptText device_id;
  std::string target = "both";
  bool json = false;
};
using Jc2DisconnectArgs = records::DisconnectArgs<Jc2DeviceArgs>;
using Jc2WriteMappingArgs = records::WriteMappingArgs<Jc2DeviceArgs>;
using Jc2SetMappingArgs = records::SetMappingArgs<Jc2DeviceArgs>;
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
using Jc2RumbleArgs = records::RumbleArgs<Jc2DeviceArgs>;

// ---- mapping ----
using Jc2MappingFileArgs = records::MappingFileArgs<Jc2DeviceArgs>;
using Jc2MappingImportArgs = records::MappingImportArgs<Jc2DeviceArgs>;
struct Jc2MappingValidateArgs {
  std::string file;
  bool json = false;
};
using Jc2MappingPresetArgs = records::MappingPresetArgs<Jc2DeviceArgs>;
using Jc2MappingSetArgs = records::MappingSetArgs<Jc2DeviceArgs>;
using Jc2MappingBindArgs = records::MappingBindArgs<Jc2DeviceArgs>;
using Jc2MappingVectorArgs = records::MappingVectorArgs<Jc2DeviceArgs>;
namespace mapping {
using Get = records::mapping::Get<Jc2DeviceArgs>;
using Reset = records::mapping::Reset<Jc2DeviceArgs>;
using Export = records::mapping::Export<Jc2DeviceArgs>;
using Import = records::mapping::Import<Jc2DeviceArgs>;
using Validate = records::mapping::Validate<Jc2MappingValidateArgs>;
using Preset = records::mapping::Preset<Jc2DeviceArgs>;
using Diff = records::mapping::Diff<Jc2DeviceArgs>;
using Set = records::mapping::Set<Jc2DeviceArgs>;
using Bind = records::mapping::Bind<Jc2DeviceArgs>;
using Vector = records::mapping::Vector<Jc2DeviceArgs>;
}  // namespace mapping
using Jc2MappingCommand = records::MappingCommand<Jc2DeviceArgs, Jc2MappingValidateArgs>;

// ---- IMU settings ----
using Jc2ImuChannelSetArgs = records::ImuChannelSetArgs<Jc2DeviceArgs>;
using Jc2ImuAimSetArgs = records::ImuAimSetArgs<Jc2DeviceArgs>;
using Jc2ImuMouseSetArgs = records::ImuMouseSetArgs<Jc2DeviceArgs>;
using ImuGet = records::ImuGet<Jc2DeviceArgs>;
using ImuOff = records::ImuOff<Jc2DeviceArgs>;
using Jc2ImuChannelCommand = records::ImuChannelCommand<Jc2DeviceArgs>;
using Jc2ImuAimCommand = records::ImuAimCommand<Jc2DeviceArgs>;
using Jc2ImuMouseCommand = records::ImuMouseCommand<Jc2DeviceArgs>;

using Activate = records::Activate<Jc2ActivateArgs>;
using Deactivate = records::Deactivate<Jc2DeviceArgs>;
using Status = records::Status<Jc2DeviceArgs>;
using Detail = records::Detail<Jc2DeviceArgs>;
using Family = records::Family<Jc2DeviceArgs>;
using Disconnect = records::Disconnect<Jc2DeviceArgs>;
using StopScan = records::StopScan<Jc2DeviceArgs>;
using ResumeScan = records::ResumeScan<Jc2DeviceArgs>;
using ReadMapping = records::ReadMapping<Jc2DeviceArgs>;
using WriteMapping = records::WriteMapping<Jc2DeviceArgs>;
using SetMapping = records::SetMapping<Jc2SetMappingArgs>;
using Mapping = records::Mapping<Jc2DeviceArgs, Jc2MappingValidateArgs>;
using Passthrough = records::Passthrough<Jc2PassthroughArgs>;
using Imu = records::Imu<Jc2ImuArgs>;
using Rumble = records::Rumble<Jc2DeviceArgs>;
using ImuChannel = records::ImuChannel<Jc2DeviceArgs>;
using ImuAim = records::ImuAim<Jc2DeviceArgs>;
using ImuMouse = records::ImuMouse<Jc2DeviceArgs>;

}  // namespace jc2

using OndrelJc2Command =
    std::variant<jc2::Activate, jc2::Deactivate, jc2::Status, jc2::Detail, jc2::Family, jc2::Disconnect, jc2::StopScan,
                 jc2::ResumeScan, jc2::ReadMapping, jc2::WriteMapping, jc2::SetMapping, jc2::Mapping,
                 jc2::Passthrough, jc2::Imu, jc2::Rumble, jc2::ImuChannel, jc2::ImuAim, jc2::ImuMouse>;

zv::args::Command add_ondrel_jc2_subcommands(zv::args::Command jc2);
std::expected<OndrelJc2Command, zv::args::ReadError> read_ondrel_jc2(const zv::args::ArgMatches& jc2);

}  // namespace zv::cli::commands::ondrel
