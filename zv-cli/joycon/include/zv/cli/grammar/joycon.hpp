#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/grammar/joycon_gen2_3rd.hpp>

// The `joycon` command family: `gen1`, `gen2` and `gen2-3rd`.
namespace zv::cli::commands::joycon {

struct JoyconReadArgs {
  std::optional<std::string> device;
  std::string mode;  // "simple" or "full"
  std::uint32_t count = 0;
};
struct Gen1List {};
using Gen1Command = std::variant<Gen1List, JoyconReadArgs>;
struct Gen1Args {
  Gen1Command command;
};

struct Gen2List {};
struct Pair {};
struct Connect {
  std::string id;
};
struct Disconnect {
  std::string id;
};
struct Gen2ReadArgs {
  std::string id;
  std::uint32_t count = 0;
  std::string format;  // "text" or "json"
  std::uint64_t duration = 0;
};
struct Gen2RecordArgs {
  std::string id;
  std::string output;  // a path, as the system passed it
  std::uint32_t count = 0;
  std::uint64_t duration = 0;
  bool overwrite = false;
};
using Gen2Command = std::variant<Gen2List, Pair, Connect, Disconnect, Gen2ReadArgs, Gen2RecordArgs>;
struct Gen2Args {
  Gen2Command command;
};

using JoyconCommand = std::variant<Gen1Args, Gen2Args, Gen2ThirdArgs>;
struct JoyconArgs {
  JoyconCommand command;
};

// The six subcommands of `joycon gen2`.
zv::args::Command add_gen2_subcommands(zv::args::Command cmd);
// Adds `gen1`, `gen2` and `gen2-3rd` to the command named `joycon`.
zv::args::Command build_joycon_command(zv::args::Command cmd);
std::expected<JoyconArgs, zv::args::ReadError> parse_joycon_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::joycon
