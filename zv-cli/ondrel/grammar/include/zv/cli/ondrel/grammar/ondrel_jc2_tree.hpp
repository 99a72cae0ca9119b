#pragma once

// `ondrel jc2`: the adapter's Joy-Con 2 links, settings and mapping table over USB, and the
// records its lines become.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/jc2/grammar/jc2_records.hpp>
#include <zv/cli/jc2/grammar/jc2_words.hpp>

namespace zv::cli::commands::ondrel::jc2 {

using OptText = std::optional<std::string>;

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

// ---- IMU settings ----
using Jc2ImuChannelSetArgs = records::ImuChannelSetArgs<Jc2DeviceArgs>;
using Jc2ImuAimSetArgs = records::ImuAimSetArgs<Jc2DeviceArgs>;
using Jc2ImuMouseSetArgs = records::ImuMouseSetArgs<Jc2DeviceArgs>;

// What each word adds to its command (`<word>_arguments`) and the record it reads from its own
// matches (`read_<word>`); the rows of `ondrel jc2` (zv/cli/ondrel/jc2.hpp) pair them with the
// word, its help line and its command. Those whose records `ble jc2` shares are in Words. The
// device record comes in two forms: with its help texts (device_arguments: deactivate, status,
// detail, family, stop-scan, resume-scan, read-mapping, and get and off of the IMU settings) and
// without (mapping_device_arguments: mapping get and reset); both read as read_device.
using Words = records::SharedWords<Jc2DeviceArgs>;
zv::args::Command device_arguments(zv::args::Command own);
zv::args::Command mapping_device_arguments(zv::args::Command own);
std::expected<Jc2DeviceArgs, zv::args::ReadError> read_device(const zv::args::ArgMatches& own);
zv::args::Command activate_arguments(zv::args::Command own);
std::expected<Jc2ActivateArgs, zv::args::ReadError> read_activate(const zv::args::ArgMatches& own);
zv::args::Command disconnect_arguments(zv::args::Command own);
zv::args::Command write_mapping_arguments(zv::args::Command own);
zv::args::Command set_mapping_arguments(zv::args::Command own);
std::expected<Jc2SetMappingArgs, zv::args::ReadError> read_set_mapping(const zv::args::ArgMatches& own);
zv::args::Command passthrough_arguments(zv::args::Command own);
std::expected<Jc2PassthroughArgs, zv::args::ReadError> read_passthrough(const zv::args::ArgMatches& own);
zv::args::Command imu_arguments(zv::args::Command own);
std::expected<Jc2ImuArgs, zv::args::ReadError> read_imu(const zv::args::ArgMatches& own);
zv::args::Command mapping_validate_arguments(zv::args::Command own);
std::expected<Jc2MappingValidateArgs, zv::args::ReadError> read_mapping_validate(const zv::args::ArgMatches& own);
zv::args::Command mapping_preset_arguments(zv::args::Command own);

}  // namespace zv::cli::commands::ondrel::jc2
