#include <zv/cli/games/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::games {

using namespace zv::cli::grammar_detail;

Command build_games_command(Command cmd) {
  auto keyword = [] { return Arg::positional("keyword").required(true).help("Search keyword"); };
  auto game_id = [] { return Arg::positional("game_id").integer(IntKind::i64).required(true).help("Game ID"); };
  return std::move(cmd)
      .about("Search games, videos, and hot game recommendations")
      .group(ArgGroup("GamesArgs"))
      .subcommand(sub("search", "Search visible games by keyword").group(ArgGroup("Search").arg("keyword")).arg(keyword()))
      .subcommand(sub("shared-search", "Search games that have community action sets")
                      .group(ArgGroup("SharedSearch").arg("keyword"))
                      .arg(keyword()))
      .subcommand(sub("info", "Show game info by ID").group(ArgGroup("Info").arg("game_id")).arg(game_id()))
      .subcommand(sub("videos", "List game videos").group(ArgGroup("Videos").arg("game_id")).arg(game_id()))
      .subcommand(sub("hot", "List hot games")
                      .group(ArgGroup("Hot").arg("size"))
                      .arg(Arg::option("size")
                               .integer(IntKind::u32)
                               .range(1, 100)
                               .default_value("20")
                               .help("Maximum items to display locally")));
}

std::expected<GamesArgs, zv::args::ReadError> parse_games_command(const zv::args::ArgMatches& m) {
  zv::args::Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  zv::args::Reader r{m.subcommand_matches()};
  GamesCommand c;
  if (name == "search") c = Search{.keyword = r.get<std::string>("keyword")};
  else if (name == "shared-search") c = SharedSearch{.keyword = r.get<std::string>("keyword")};
  else if (name == "info") c = Info{.game_id = r.get<std::int64_t>("game_id")};
  else if (name == "videos") c = Videos{.game_id = r.get<std::int64_t>("game_id")};
  else if (name == "hot") c = Hot{.size = r.get<std::uint32_t>("size")};
  else return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  return finish(r, GamesArgs{std::move(c)});
}

}  // namespace zv::cli::commands::games
