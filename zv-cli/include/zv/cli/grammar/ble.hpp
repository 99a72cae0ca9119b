#pragma once

#include <expected>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `ble` command tree. Its subcommands are not part of this build yet:
// the command exists, needs a subcommand and has none, so every use of it
// shows its help as an error.
namespace zv::cli::commands::ble {

struct BleArgs {};

// Adds the arguments and subcommands of `ble` to the command so named.
zv::args::Command build_ble_command(zv::args::Command cmd);
std::expected<BleArgs, zv::args::ReadError> parse_ble_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::ble
