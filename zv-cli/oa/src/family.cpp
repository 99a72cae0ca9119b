#include <zv/cli/oa/family.hpp>

#include <zv/cli/oa/oa.hpp>

namespace zv::cli::commands::oa {

zv::cli::app::Subcommands subcommands() {
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "status",
       .about = "Show OA access for the current normal login session",
       .run = zv::cli::app::run_with<run_oa_status>},
      {.word = "pending", .about = "Manage pending shared configurations", .below = pending_subcommands},
      {.word = "games", .about = "Maintain the games table", .below = games_subcommands},
      {.word = "hot-games", .about = "Maintain the hot_games table", .below = hot_games_subcommands},
      {.word = "game-translations",
       .about = "Maintain localized game names and summaries",
       .below = translations_subcommands},
      {.word = "game-skills", .about = "Maintain official game skill mappings", .below = game_skills_subcommands},
  };
  return rows;
}

}  // namespace zv::cli::commands::oa
