#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `games` command tree and its record.
namespace zv::cli::commands::games {

struct Search {
  std::string keyword;
};
struct SharedSearch {
  std::string keyword;
};
struct Info {
  std::int64_t game_id = 0;
};
struct Videos {
  std::int64_t game_id = 0;
};
struct Hot {
  std::uint32_t size = 20;
};
using GamesCommand = std::variant<Search, SharedSearch, Info, Videos, Hot>;
struct GamesArgs {
  GamesCommand command;
};

zv::args::Command build_games_command(zv::args::Command cmd);
std::expected<GamesArgs, zv::args::ReadError> parse_games_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::games
