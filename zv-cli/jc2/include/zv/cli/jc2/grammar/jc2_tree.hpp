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
// matches (`read_<word>`), as members of Words; the rows of `ble jc2` (zv/cli/ble_jc2/run.hpp)
// pair them with the word, its help line and its command. The link record is Jc2CommonArgs.
using Words = records::SharedWords<Jc2CommonArgs>;

}  // namespace zv::cli::commands::ble::jc2

namespace zv::cli::commands::jc2::records {

template <>
struct TreeRecords<ble::jc2::Jc2CommonArgs>
    : RecordsOf<ble::jc2::Jc2ActivateArgs, ble::jc2::Jc2SetMappingArgs, ble::jc2::Jc2PassthroughArgs,
                ble::jc2::Jc2ImuArgs, ble::jc2::Jc2MappingValidateArgs> {};

}  // namespace zv::cli::commands::jc2::records
