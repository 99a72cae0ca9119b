#pragma once

#include <expected>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/grammar/ble/ble_tree.hpp>

// The `ble` command tree (<zv/cli/grammar/ble/ble_tree.hpp>) as the root grammar uses it.
namespace zv::cli::commands::ble {

// The record of a `ble` line: the one subcommand chosen below `ble`.
struct BleArgs {
  BleCommand command;
};

// Adds the arguments and subcommands of `ble` to the command so named.
zv::args::Command build_ble_command(zv::args::Command cmd);
std::expected<BleArgs, zv::args::ReadError> parse_ble_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::ble
