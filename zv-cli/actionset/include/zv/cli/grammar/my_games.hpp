#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `my-games` command tree and its record.
namespace zv::cli::commands::my_games {

struct List {
  std::uint32_t size = 20;
};
struct Add {
  std::int64_t game_id = 0;
  std::optional<std::string> added_via;
};
struct Remove {
  std::int64_t game_id = 0;
};
struct BindAction {
  std::int64_t game_id = 0;
  std::string config_id;
};
struct SyncFromActionsets {
  bool dry_run = false;
  bool yes = false;
};
using MyGamesCommand = std::variant<List, Add, Remove, BindAction, SyncFromActionsets>;
using MyGamesArgs = MyGamesCommand;

// Adds the subcommands of `my-games` (defined in my_games_tree.cpp).
zv::args::Command build_my_games_command(zv::args::Command cmd);
// Reads the subcommand by its canonical name and its arguments by their ids
// (size, game_id, added_via, config_id, dry_run, yes).
std::expected<MyGamesArgs, zv::args::ReadError> parse_my_games_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::my_games
