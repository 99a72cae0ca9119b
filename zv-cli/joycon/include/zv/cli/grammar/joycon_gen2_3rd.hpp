#pragma once

#include <expected>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/grammar/device/gen2_third_tree.hpp>

// `joycon gen2-3rd`: Joy-Con 2 compatible controllers of other makers
// (<zv/cli/grammar/device/gen2_third_tree.hpp>).
namespace zv::cli::commands::joycon {

struct Gen2ThirdArgs {
  third::Gen2ThirdCommand command;
};

// Adds the subcommands of `joycon gen2-3rd` to the command so named.
zv::args::Command add_gen2_third_subcommands(zv::args::Command cmd);
std::expected<Gen2ThirdArgs, zv::args::ReadError> parse_gen2_third_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::joycon
