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
#include <zv/cli/jc2/grammar/jc2_records.hpp>

namespace zv::cli::commands::ble::jc2 {

using OptText = std::optional<std::string>;
using OptU8 = std::optional<std::uint8_t>;
using OptI16 = std::optional<std::int16_t>;

// The link of every `ble jc2` record that talks to the adapter.
struct Jc2CommonArgs {
  OptText device_id;
  OptText session_key;
  std::uint64_t wait = 30;
};
namespace records = zv::cli::commands::jc2::records;

struct Jc2ActivateArgs {
  OptText device_id;
  OptText session_key;
  std::string side = "both";
  std::uint64_t wait = 30;
};
using Jc2DisconnectArgs = records::DisconnectArgs<Jc2CommonArgs>;
using Jc2WriteMappingArgs = records::WriteMappingArgs<Jc2CommonArgs>;
// Over BLE a JSON file may add to the patch.
struct Jc2SetMappingArgs : records::SetMappingArgs<Jc2CommonArgs> {
  OptText file;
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
using Jc2RumbleArgs = records::RumbleArgs<Jc2CommonArgs>;

using Jc2MappingFileArgs = records::MappingFileArgs<Jc2CommonArgs>;
using Jc2MappingImportArgs = records::MappingImportArgs<Jc2CommonArgs>;
struct Jc2MappingValidateArgs {
  std::string file;
};
using Jc2MappingPresetArgs = records::MappingPresetArgs<Jc2CommonArgs>;
using Jc2MappingSetArgs = records::MappingSetArgs<Jc2CommonArgs>;
using Jc2MappingBindArgs = records::MappingBindArgs<Jc2CommonArgs>;
using Jc2MappingVectorArgs = records::MappingVectorArgs<Jc2CommonArgs>;
namespace mapping {
using Get = records::mapping::Get<Jc2CommonArgs>;
using Reset = records::mapping::Reset<Jc2CommonArgs>;
using Export = records::mapping::Export<Jc2CommonArgs>;
using Import = records::mapping::Import<Jc2CommonArgs>;
using Validate = records::mapping::Validate<Jc2MappingValidateArgs>;
using Preset = records::mapping::Preset<Jc2CommonArgs>;
using Diff = records::mapping::Diff<Jc2CommonArgs>;
using Set = records::mapping::Set<Jc2CommonArgs>;
using Bind = records::mapping::Bind<Jc2CommonArgs>;
using Vector = records::mapping::Vector<Jc2CommonArgs>;
}  // namespace mapping
using Jc2MappingCommand = records::MappingCommand<Jc2CommonArgs, Jc2MappingValidateArgs>;

using Jc2ImuChannelSetArgs = records::ImuChannelSetArgs<Jc2CommonArgs>;
using Jc2ImuAimSetArgs = records::ImuAimSetArgs<Jc2CommonArgs>;
using Jc2ImuMouseSetArgs = records::ImuMouseSetArgs<Jc2CommonArgs>;
using ImuGet = records::ImuGet<Jc2CommonArgs>;
using ImuOff = records::ImuOff<Jc2CommonArgs>;
using Jc2ImuChannelCommand = records::ImuChannelCommand<Jc2CommonArgs>;
using Jc2ImuAimCommand = records::ImuAimCommand<Jc2CommonArgs>;
using Jc2ImuMouseCommand = records::ImuMouseCommand<Jc2CommonArgs>;

using Activate = records::Activate<Jc2ActivateArgs>;
using Deactivate = records::Deactivate<Jc2CommonArgs>;
using Status = records::Status<Jc2CommonArgs>;
using Detail = records::Detail<Jc2CommonArgs>;
using Family = records::Family<Jc2CommonArgs>;
using StopScan = records::StopScan<Jc2CommonArgs>;
using ResumeScan = records::ResumeScan<Jc2CommonArgs>;
using Disconnect = records::Disconnect<Jc2CommonArgs>;
using ReadMapping = records::ReadMapping<Jc2CommonArgs>;
using WriteMapping = records::WriteMapping<Jc2CommonArgs>;
using SetMapping = records::SetMapping<Jc2SetMappingArgs>;
using Mapping = records::Mapping<Jc2CommonArgs, Jc2MappingValidateArgs>;
using Passthrough = records::Passthrough<Jc2PassthroughArgs>;
using Imu = records::Imu<Jc2ImuArgs>;
using Rumble = records::Rumble<Jc2CommonArgs>;
using ImuChannel = records::ImuChannel<Jc2CommonArgs>;
using ImuAim = records::ImuAim<Jc2CommonArgs>;
using ImuMouse = records::ImuMouse<Jc2CommonArgs>;

using Jc2Command = std::variant<Activate, Deactivate, Status, Detail, Family, StopScan, ResumeScan, Disconnect,
                                ReadMapping, WriteMapping, SetMapping, Mapping, Passthrough, Imu, Rumble, ImuChannel,
                                ImuAim, ImuMouse>;

// Adds the 18 subcommands of `ble jc2` to the command so named.
zv::args::Command add_jc2_subcommands(zv::args::Command jc2);
std::expected<Jc2Command, zv::args::ReadError> read_jc2(const zv::args::ArgMatches& jc2);

}  // namespace zv::cli::commands::ble::jc2
