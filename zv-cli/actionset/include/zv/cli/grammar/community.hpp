#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `community` command tree and its record.
namespace zv::cli::commands::community {

struct Browse {
  std::uint32_t page = 1;
  std::uint32_t size = 20;
};
struct Games {
  std::uint32_t page = 1;
  std::uint32_t size = 20;
};
struct Search {
  std::string keyword;
};
struct ForGame {
  std::string game_id;  // text: any id is passed on unchanged
  std::optional<std::string> game_name;
};
struct Show {
  std::string id;
  bool decode = false;
};
struct LikeState {
  std::string id;
};
struct SearchGames {
  std::string keyword;
};
struct Videos {
  std::int64_t game_id = 0;
};
struct Like {
  std::string id;
};
struct Unlike {
  std::string id;
};
struct Download {
  std::string id;
  std::optional<std::string> name;
  bool activate = false;
  bool overwrite = false;
};
using CommunityCommand =
    std::variant<Browse, Games, Search, ForGame, Show, LikeState, SearchGames, Videos, Like, Unlike, Download>;
using CommunityArgs = CommunityCommand;

// Adds the subcommands of `community` (defined in community_tree.cpp).
zv::args::Command build_community_command(zv::args::Command cmd);
// Reads the subcommand by its canonical name and its arguments by their ids
// (page, size, keyword, game_id, game_name, id, decode, name, activate, overwrite).
std::expected<CommunityArgs, zv::args::ReadError> parse_community_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::community
