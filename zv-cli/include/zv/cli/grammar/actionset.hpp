#pragma once

#include <expected>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `actionset` command tree. Its subcommands are not part of this build yet:
// the command exists, needs a subcommand and has none, so every use of it
// shows its help as an error.
namespace zv::cli::commands::actionset {

struct ActionsetArgs {};

// Adds the arguments and subcommands of `actionset` to the command so named.
zv::args::Command build_actionset_command(zv::args::Command cmd);
std::expected<ActionsetArgs, zv::args::ReadError> parse_actionset_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::actionset
