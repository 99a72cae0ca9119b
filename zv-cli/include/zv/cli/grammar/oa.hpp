#pragma once

#include <expected>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `oa` command tree. Its subcommands are not part of this build yet:
// the command exists, needs a subcommand and has none, so every use of it
// shows its help as an error.
namespace zv::cli::commands::oa {

struct OaArgs {};

// Adds the arguments and subcommands of `oa` to the command so named.
zv::args::Command build_oa_command(zv::args::Command cmd);
std::expected<OaArgs, zv::args::ReadError> parse_oa_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::oa
