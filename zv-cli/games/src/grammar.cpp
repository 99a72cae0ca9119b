#include <zv/cli/games/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::games {

using namespace zv::cli::app::grammar_kit;

Command game_id_argument(Command c) {
  return std::move(c).arg(Arg::positional("game_id").integer(IntKind::i64).required(true).help("Game ID"));
}

std::expected<GameId, ReadError> read_game_id(const ArgMatches& m) {
  Reader r{m};
  return finish(r, GameId{.game_id = r.get<std::int64_t>("game_id")});
}

Command hot_arguments(Command hot) { return std::move(hot).arg(display_size_opt()); }

std::expected<Hot, ReadError> read_hot(const ArgMatches& hot) {
  Reader r{hot};
  return finish(r, Hot{.size = r.get<std::uint32_t>("size")});
}

}  // namespace zv::cli::commands::games
