#pragma once

#include <expected>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// `joycon gen2-3rd`: Joy-Con 2 compatible controllers of other makers.
// Its subcommands are not part of this build yet: the command exists, needs
// a subcommand and has none, so every use of it shows its help as an error.
namespace zv::cli::commands::joycon {

struct Gen2ThirdArgs {};

// Adds the subcommands of `joycon gen2-3rd` to the command so named.
zv::args::Command add_gen2_third_subcommands(zv::args::Command cmd);
std::expected<Gen2ThirdArgs, zv::args::ReadError> parse_gen2_third_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::joycon
