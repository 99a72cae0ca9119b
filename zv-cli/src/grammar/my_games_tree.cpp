#include <zv/cli/grammar/my_games.hpp>

namespace zv::cli::commands::my_games {

// The subcommands of `my-games` are not part of this build yet: the command
// exists, needs a subcommand and has none, so every use of it shows its help
// as an error.
zv::args::Command build_my_games_command(zv::args::Command cmd) { return cmd; }

}  // namespace zv::cli::commands::my_games
