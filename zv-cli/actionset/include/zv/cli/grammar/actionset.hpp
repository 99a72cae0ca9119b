#pragma once

#include <expected>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/grammar/cloud/actionset_tree.hpp>

// The `actionset` command tree (<zv/cli/grammar/cloud/actionset_tree.hpp>) as the root grammar uses it.
namespace zv::cli::commands::actionset {

struct ActionsetArgs {
  ActionsetCommand command;
};

// Adds the arguments and subcommands of `actionset` to the command so named.
zv::args::Command build_actionset_command(zv::args::Command cmd);
std::expected<ActionsetArgs, zv::args::ReadError> parse_actionset_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::actionset
