#include <zv/cli/actionset/family.hpp>

#include <string>

#include <zv/api/endpoints/games.hpp>
#include <zv/cli/actionset/cloud_session.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/games/commands.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::games {

namespace out = zv::cli::output;
namespace api_games = zv::api::endpoints::games;

asio::awaitable<int> run_games(zv::cli::app::Context& ctx, std::string keyword, SearchKind kind) {
  if (zv::core::trim(keyword).empty()) {
    out::print_error("keyword must not be empty.");
    co_return 1;
  }
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  // The keyword goes out untrimmed.
  zv::api::client::ApiResult<std::vector<api_games::Game>> games;
  if (kind == SearchKind::shared) {
    games = co_await api_games::query_shared_game(cloud->client, cloud->token, std::move(keyword));
  } else {
    games = co_await api_games::query_game(cloud->client, cloud->token, std::move(keyword));
  }
  if (!games) co_return cloud_errors::report_api_error(games.error());
  if (out::json_mode()) {
    cloud_session::print_record(*games);
    co_return 0;
  }
  cloud_session::print_safe_table(game_headers, game_rows(*games));
  out::print_dim(std::to_string(games->size()) + " game(s) found");
  co_return 0;
}

asio::awaitable<int> run_games_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx) {
  auto args = parse_games_command(family_matches);
  if (!args) co_return 2;  // read once before the runtime started
  if (const auto* search = std::get_if<Search>(&args->command)) {
    co_return co_await run_games(ctx, search->keyword, SearchKind::visible);
  }
  if (const auto* search = std::get_if<SharedSearch>(&args->command)) {
    co_return co_await run_games(ctx, search->keyword, SearchKind::shared);
  }
  co_return co_await run_family(family_matches, ctx);
}

}  // namespace zv::cli::commands::games
