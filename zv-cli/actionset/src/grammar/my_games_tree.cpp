#include <zv/cli/grammar/cloud/community_tree.hpp>
#include <zv/cli/grammar/my_games.hpp>

namespace zv::cli::commands::my_games {

zv::args::Command build_my_games_command(zv::args::Command cmd) {
  return build_my_games_subcommands(std::move(cmd).group(zv::args::ArgGroup("MyGamesArgs")));
}

}  // namespace zv::cli::commands::my_games
