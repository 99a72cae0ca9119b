#pragma once

// The subcommands of `community` and `my-games`. Their records and readers
// are those of <zv/cli/grammar/community.hpp> and <zv/cli/grammar/my_games.hpp>.

#include <zv/args/command.hpp>

namespace zv::cli::commands::community {
// Adds the eleven subcommands, in help order, to the command named `community`.
zv::args::Command build_community_subcommands(zv::args::Command community);
}  // namespace zv::cli::commands::community

namespace zv::cli::commands::my_games {
// Adds the five subcommands, in help order, to the command named `my-games`.
zv::args::Command build_my_games_subcommands(zv::args::Command my_games);
}  // namespace zv::cli::commands::my_games
