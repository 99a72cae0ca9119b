#pragma once

// The `ble jc2` tree: Joy-Con 2 control over BLE INFO. Its link, and the records of the words it
// reads its own way; the words both trees read alike are in jc2_words.hpp, and the rows that pair
// them with their commands in zv/cli/ble_jc2/run.hpp.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::jc2 {

using OptText = std::optional<std::string>;

// The link of every `ble jc2` line that talks to the adapter.
struct Jc2CommonArgs {
  OptText device_id;
  OptText session_key;
  std::uint64_t wait = 30;
};

// How a `ble jc2` line reaches the adapter (zv/cli/jc2/rows.hpp): the device id and the session
// key before a word's own arguments, the wait after them.
struct Link {
  using Record = Jc2CommonArgs;
  // The link alone, with the help texts of its options.
  static zv::args::Command arguments(zv::args::Command own);
  static zv::args::Command around(zv::args::Command own, zv::args::Command (*word)(zv::args::Command));
  // The IMU settings words take it as every other word does.
  static zv::args::Command around_settings(zv::args::Command own, zv::args::Command (*word)(zv::args::Command));
  static std::expected<Jc2CommonArgs, zv::args::ReadError> read(const zv::args::ArgMatches& own);
};

// The words `ble jc2` reads its own way: each one's record, the arguments of its command and the
// reader of its own values (the link is read beside them).

struct Jc2ActivateArgs {
  std::string side = "both";
};
zv::args::Command activate_arguments(zv::args::Command own);
std::expected<Jc2ActivateArgs, zv::args::ReadError> read_activate(const zv::args::ArgMatches& own);

// Over BLE a JSON file may add to the patch.
struct Jc2SetMappingArgs {
  std::vector<std::string> fields;
  OptText file;
};
zv::args::Command set_mapping_arguments(zv::args::Command own);
std::expected<Jc2SetMappingArgs, zv::args::ReadError> read_set_mapping(const zv::args::ArgMatches& own);

struct Jc2PassthroughArgs {
  std::string enable;
};
zv::args::Command passthrough_arguments(zv::args::Command own);
std::expected<Jc2PassthroughArgs, zv::args::ReadError> read_passthrough(const zv::args::ArgMatches& own);

struct Jc2ImuArgs {
  std::string enable;
  bool left = false;
  bool right = false;
  bool both = false;
};
zv::args::Command imu_arguments(zv::args::Command own);
std::expected<Jc2ImuArgs, zv::args::ReadError> read_imu(const zv::args::ArgMatches& own);

// A file check: no link.
struct Jc2MappingValidateArgs {
  std::string file;
};
zv::args::Command mapping_validate_arguments(zv::args::Command own);
std::expected<Jc2MappingValidateArgs, zv::args::ReadError> read_mapping_validate(const zv::args::ArgMatches& own);

// The words whose records both trees share (jc2_words.hpp), with help texts of this tree.
// disconnect: --side, after "Which side to disconnect"; write-mapping: --file, a full 45-field
// record or a patch.
zv::args::Command disconnect_arguments(zv::args::Command own);
zv::args::Command write_mapping_arguments(zv::args::Command own);

}  // namespace zv::cli::commands::jc2
