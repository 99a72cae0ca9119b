#pragma once

#include <expected>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/grammar/device/ondrel_tree.hpp>

// The `ondrel` command tree (<zv/cli/grammar/device/ondrel_tree.hpp>) as the root grammar uses it.
namespace zv::cli::commands::ondrel {

struct OndrelArgs {
  OndrelCommand command;
};

// Adds the arguments and subcommands of `ondrel` to the command so named.
zv::args::Command build_ondrel_command(zv::args::Command cmd);
std::expected<OndrelArgs, zv::args::ReadError> parse_ondrel_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::ondrel
