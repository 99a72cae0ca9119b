#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/app/search_keyword.hpp>

// The arguments of the `games` subcommands and the records they become.
namespace zv::cli::commands::games {

// `games search` and `games shared-search`: the record every keyword search of the cloud reads.
using zv::cli::app::Keyword;
// `games info` and `games videos`.
struct GameId {
  std::int64_t game_id = 0;
};
// `games hot`.
struct Hot {
  std::uint32_t size = 20;
};

using zv::cli::app::keyword_argument;
using zv::cli::app::read_keyword;
zv::args::Command game_id_argument(zv::args::Command c);
std::expected<GameId, zv::args::ReadError> read_game_id(const zv::args::ArgMatches& m);
zv::args::Command hot_arguments(zv::args::Command hot);
std::expected<Hot, zv::args::ReadError> read_hot(const zv::args::ArgMatches& hot);

}  // namespace zv::cli::commands::games
