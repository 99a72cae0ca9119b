#include <zv/cli/grammar/cloud/community_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::community {

using namespace zv::cli::grammar_kit;

namespace {

Command paged(Command c, std::string record) {
  return grouped(std::move(record),
                 std::move(c)
                     .arg(Arg::option("page").integer(IntKind::u32).default_value("1").help("Page number (1-based)"))
                     .arg(Arg::option("size")
                              .integer(IntKind::u32)
                              .range(1, 100)
                              .default_value("20")
                              .help("Number of results per page")));
}
Arg keyword() { return Arg::positional("keyword").required(true).help("Search keyword"); }
Arg shared_id(const char* help = "Shared action set ID") { return Arg::positional("id").required(true).help(help); }

}  // namespace

Command build_community_subcommands(Command c) {
  return std::move(c)
      .subcommand(paged(sub("browse", "Browse all shared action sets (paginated)"), "Browse"))
      .subcommand(paged(sub("games", "List supported games"), "Games"))
      .subcommand(grouped("Search", sub("search", "Search community action sets by keyword").arg(keyword())))
      .subcommand(grouped("ForGame", sub("for-game", "List community action sets for a specific game")
                                         .arg(Arg::positional("game_id").required(true).help("Game ID"))
                                         .arg(Arg::option("game_name").help(
                                             "Game name fallback for historical game_id=0 records"))))
      .subcommand(grouped("Show", sub("show", "Show one community action set by shared config ID")
                                      .arg(shared_id())
                                      .arg(Arg::flag("decode").help("Decode and display the config_value payload"))))
      .subcommand(grouped("LikeState",
                          sub("like-state", "Check whether you liked a community action set").arg(shared_id())))
      .subcommand(grouped("SearchGames",
                          sub("search-games", "Search games that have community action sets").arg(keyword())))
      .subcommand(grouped("Videos", sub("videos", "List videos for a game")
                                        .arg(Arg::option("game_id").integer(IntKind::i64).required(true).help("Game ID"))))
      .subcommand(grouped("Like", sub("like", "Like a community action set").arg(shared_id())))
      .subcommand(grouped("Unlike", sub("unlike", "Remove your like from a community action set").arg(shared_id())))
      .subcommand(grouped(
          "Download", sub("download", "Download a community action set to your account")
                          .arg(shared_id("Shared action set ID to download"))
                          .arg(Arg::option("name").help("Custom name for the downloaded action set"))
                          .arg(Arg::flag("activate").help("Activate the downloaded action set"))
                          .arg(Arg::flag("overwrite").help("Overwrite an existing same-name/same-game action set"))));
}

}  // namespace zv::cli::commands::community

namespace zv::cli::commands::my_games {

using namespace zv::cli::grammar_kit;

Command build_my_games_subcommands(Command c) {
  auto game_id = [] { return Arg::option("game_id").integer(IntKind::i64).required(true).help("Game ID"); };
  return std::move(c)
      .subcommand(grouped("List", sub("list", "List your saved games")
                                      .arg(Arg::option("size")
                                               .integer(IntKind::u32)
                                               .range(1, 100)
                                               .default_value("20")
                                               .help("Maximum items to display locally"))))
      .subcommand(grouped("Add", sub("add", "Add one game to My Games")
                                     .arg(game_id())
                                     .arg(Arg::option("added_via").help("How the game was added, e.g. manual or scan"))))
      .subcommand(grouped("Remove", sub("remove", "Remove one game from My Games").arg(game_id())))
      .subcommand(grouped("BindAction", sub("bind-action", "Bind an action set to a saved game, or pass null to clear")
                                            .arg(game_id())
                                            .arg(Arg::option("config_id").required(true).help(
                                                "User action set ID, or null to clear the binding"))))
      .subcommand(grouped("SyncFromActionsets",
                          sub("sync-from-actionsets", "Add games from your action sets to My Games")
                              .arg(Arg::flag("dry_run").help("Preview changes without modifying My Games"))
                              .arg(Arg::flag("yes").short_name('y').help("Skip confirmation prompt"))));
}

}  // namespace zv::cli::commands::my_games
