#pragma once

#include <expected>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/perception/commands.hpp>

// The `perception` command tree. Its records are the command layer's own.
namespace zv::cli::commands::perception {

// Adds the group, the four subcommands, the two marks and the texts of `perception`.
zv::args::Command build_perception_command(zv::args::Command cmd);
std::expected<PerceptionArgs, zv::args::ReadError> parse_perception_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::perception
