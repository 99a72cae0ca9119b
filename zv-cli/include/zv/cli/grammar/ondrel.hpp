#pragma once

#include <expected>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `ondrel` command tree. Its subcommands are not part of this build yet:
// the command exists, needs a subcommand and has none, so every use of it
// shows its help as an error.
namespace zv::cli::commands::ondrel {

struct OndrelArgs {};

// Adds the arguments and subcommands of `ondrel` to the command so named.
zv::args::Command build_ondrel_command(zv::args::Command cmd);
std::expected<OndrelArgs, zv::args::ReadError> parse_ondrel_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::ondrel
