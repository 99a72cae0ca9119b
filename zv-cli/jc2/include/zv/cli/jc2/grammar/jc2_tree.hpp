#pragma once

// The `ble jc2` tree: Joy-Con 2 control over BLE INFO, and the records its lines become.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/jc2/grammar/jc2_records.hpp>
#include <zv/cli/jc2/grammar/jc2_words.hpp>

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
using Jc2ImuChannelSetArgs = records::ImuChannelSetArgs<Jc2CommonArgs>;
using Jc2ImuAimSetArgs = records::ImuAimSetArgs<Jc2CommonArgs>;
using Jc2ImuMouseSetArgs = records::ImuMouseSetArgs<Jc2CommonArgs>;

// What each word adds to its command (`<word>_arguments`) and the record it reads from its own
// matches (`read_<word>`); the rows of `ble jc2` (zv/cli/ble_jc2/run.hpp) pair them with the
// word, its help line and its command. The words that send the bare request (deactivate,
// status, detail, family, stop-scan, resume-scan, read-mapping, mapping get and reset, and get
// and off of the IMU settings) take the link alone; those whose records `ondrel jc2` shares are
// in Words.
using Words = records::SharedWords<Jc2CommonArgs>;
zv::args::Command common_arguments(zv::args::Command own);
std::expected<Jc2CommonArgs, zv::args::ReadError> read_common(const zv::args::ArgMatches& own);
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

}  // namespace zv::cli::commands::ble::jc2
