#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/joycon/grammar/device/gen2_third_tree.hpp>

// The `joycon` command family: the arguments of the subcommands of `gen1`, `gen2` and
// `gen2-3rd` (<zv/cli/joycon/grammar/device/gen2_third_tree.hpp>) and the records they become.
namespace zv::cli::commands::joycon {

// `joycon gen1 read`
struct JoyconReadArgs {
  std::optional<std::string> device;
  std::string mode;  // "simple" or "full"
  std::uint32_t count = 0;
};

// `joycon gen2 connect` and `joycon gen2 disconnect`
struct Gen2Target {
  std::string id;
};
// `joycon gen2 read`
struct Gen2ReadArgs {
  std::string id;
  std::uint32_t count = 0;
  std::string format;  // "text" or "json"
  std::uint64_t duration = 0;
};
// `joycon gen2 record`
struct Gen2RecordArgs {
  std::string id;
  std::string output;  // a path, as the system passed it
  std::uint32_t count = 0;
  std::uint64_t duration = 0;
  bool overwrite = false;
};

zv::args::Command gen1_read_arguments(zv::args::Command read);
std::expected<JoyconReadArgs, zv::args::ReadError> read_gen1_read(const zv::args::ArgMatches& read);

zv::args::Command gen2_target_argument(zv::args::Command c);
std::expected<Gen2Target, zv::args::ReadError> read_gen2_target(const zv::args::ArgMatches& m);
zv::args::Command gen2_read_arguments(zv::args::Command read);
std::expected<Gen2ReadArgs, zv::args::ReadError> read_gen2_read(const zv::args::ArgMatches& read);
zv::args::Command gen2_record_arguments(zv::args::Command record);
std::expected<Gen2RecordArgs, zv::args::ReadError> read_gen2_record(const zv::args::ArgMatches& record);

}  // namespace zv::cli::commands::joycon
