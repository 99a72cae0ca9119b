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
// matches (`read_<word>`), as members of Words; the rows of `ondrel jc2` (zv/cli/ondrel/jc2.hpp)
// pair them with the word, its help line and its command. The link record is Jc2DeviceArgs.
using Words = records::SharedWords<Jc2DeviceArgs>;

}  // namespace zv::cli::commands::ondrel::jc2

namespace zv::cli::commands::jc2::records {

template <>
struct TreeRecords<ondrel::jc2::Jc2DeviceArgs>
    : RecordsOf<ondrel::jc2::Jc2ActivateArgs, ondrel::jc2::Jc2SetMappingArgs, ondrel::jc2::Jc2PassthroughArgs,
                ondrel::jc2::Jc2ImuArgs, ondrel::jc2::Jc2MappingValidateArgs> {};

}  // namespace zv::cli::commands::jc2::records
