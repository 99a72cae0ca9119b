#pragma once

#include <expected>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/grammar/cloud/oa_tree.hpp>

// The `oa` command tree (<zv/cli/grammar/cloud/oa_tree.hpp>) as the root grammar uses it.
namespace zv::cli::commands::oa {

struct OaArgs {
  OaCommand command;
};

// Adds the arguments and subcommands of `oa` to the command so named.
zv::args::Command build_oa_command(zv::args::Command cmd);
std::expected<OaArgs, zv::args::ReadError> parse_oa_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::oa
