// g++ 12 mistakes Asio's pooled coroutine-frame allocation for a mismatched new/delete pair
// once the frames are inlined (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <zv/cli/actionset/commands.hpp>

#include <string>

#include <zv/api/endpoints/games.hpp>
#include <zv/cli/actionset/cloud_session.hpp>
#include <zv/cli/commands/cloud_errors.hpp>
#include <zv/cli/commands/games.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::games {

namespace out = zv::cli::output;
namespace api_games = zv::api::endpoints::games;

asio::awaitable<int> run_games(std::string keyword, SearchKind kind) {
  if (zv::core::trim(keyword).empty()) {
    out::print_error("keyword must not be empty.");
    co_return 1;
  }
  auto cloud = cloud_session::open();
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

}  // namespace zv::cli::commands::games
