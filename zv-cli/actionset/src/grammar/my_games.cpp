#include <zv/cli/grammar/my_games.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::my_games {

using namespace zv::cli::grammar_detail;

std::expected<MyGamesArgs, zv::args::ReadError> parse_my_games_command(const zv::args::ArgMatches& m) {
  zv::args::Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  zv::args::Reader r{m.subcommand_matches()};
  MyGamesCommand c;
  if (name == "list") c = List{.size = r.get<std::uint32_t>("size")};
  else if (name == "add")
    c = Add{.game_id = r.get<std::int64_t>("game_id"), .added_via = r.get<std::optional<std::string>>("added_via")};
  else if (name == "remove") c = Remove{.game_id = r.get<std::int64_t>("game_id")};
  else if (name == "bind-action")
    c = BindAction{.game_id = r.get<std::int64_t>("game_id"), .config_id = r.get<std::string>("config_id")};
  else if (name == "sync-from-actionsets")
    c = SyncFromActionsets{.dry_run = r.get<bool>("dry_run"), .yes = r.get<bool>("yes")};
  else return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  return finish(r, std::move(c));
}

}  // namespace zv::cli::commands::my_games
