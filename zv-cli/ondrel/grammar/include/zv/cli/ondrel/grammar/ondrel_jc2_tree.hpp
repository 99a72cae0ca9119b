#pragma once

// `ondrel jc2`: the adapter's Joy-Con 2 links, settings and mapping table over USB. Its link, and
// the records of the words it reads its own way; the words both trees read alike are in
// zv/cli/jc2/grammar/jc2_words.hpp, and the rows that pair them with their commands in
// zv/cli/ondrel/jc2.hpp.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::ondrel::jc2 {

using OptText = std::optional<std::string>;

// The link of every `ondrel jc2` line that talks to the adapter.
struct Jc2DeviceArgs {
  OptText device_id;
  bool json = false;
};

// How an `ondrel jc2` line reaches the adapter (zv/cli/jc2/rows.hpp): the device id before a
// word's own arguments, --json after them.
struct Link {
  using Record = Jc2DeviceArgs;
  // The link alone, with the help texts of both.
  static zv::args::Command arguments(zv::args::Command own);
  static zv::args::Command around(zv::args::Command own, zv::args::Command (*word)(zv::args::Command));
  // The IMU settings words show the help texts of both.
  static zv::args::Command around_settings(zv::args::Command own, zv::args::Command (*word)(zv::args::Command));
  static std::expected<Jc2DeviceArgs, zv::args::ReadError> read(const zv::args::ArgMatches& own);
};

// `mapping get` and `mapping reset`: the link alone, without help texts.
zv::args::Command mapping_link_arguments(zv::args::Command own);

// The words `ondrel jc2` reads its own way: each one's record, the arguments of its command and
// the reader of its own values (the link is read beside them).

struct Jc2ActivateArgs {
  std::string target = "both";
};
zv::args::Command activate_arguments(zv::args::Command own);
std::expected<Jc2ActivateArgs, zv::args::ReadError> read_activate(const zv::args::ArgMatches& own);

struct Jc2SetMappingArgs {
  std::vector<std::string> fields;
};
zv::args::Command set_mapping_arguments(zv::args::Command own);
std::expected<Jc2SetMappingArgs, zv::args::ReadError> read_set_mapping(const zv::args::ArgMatches& own);

struct Jc2PassthroughArgs {
  std::string action;
  std::uint64_t duration = 0;
  std::string format = "hex";
};
zv::args::Command passthrough_arguments(zv::args::Command own);
std::expected<Jc2PassthroughArgs, zv::args::ReadError> read_passthrough(const zv::args::ArgMatches& own);

struct Jc2ImuArgs {
  std::string action;
  bool left = false;
  bool right = false;
  bool both = false;
};
zv::args::Command imu_arguments(zv::args::Command own);
std::expected<Jc2ImuArgs, zv::args::ReadError> read_imu(const zv::args::ArgMatches& own);

// A file check: no adapter, but --json of its own.
struct Jc2MappingValidateArgs {
  std::string file;
  bool json = false;
};
zv::args::Command mapping_validate_arguments(zv::args::Command own);
std::expected<Jc2MappingValidateArgs, zv::args::ReadError> read_mapping_validate(const zv::args::ArgMatches& own);

// The words whose records both trees share (jc2_words.hpp), with help texts of this tree.
// disconnect: --side, after "Side to disconnect"; write-mapping: --file, the fields to merge.
zv::args::Command disconnect_arguments(zv::args::Command own);
zv::args::Command write_mapping_arguments(zv::args::Command own);

}  // namespace zv::cli::commands::ondrel::jc2
