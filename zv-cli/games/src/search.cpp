// `games search` and `games shared-search`.
#include <zv/cli/games/family.hpp>

#include <string>

#include <zv/api/client.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/core/json.hpp>
#include <zv/core/json_record.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::games {

namespace out = zv::cli::app::output;
namespace api_games = zv::api::endpoints::games;

asio::awaitable<int> run_search(zv::cli::app::Context& ctx, std::string keyword, SearchKind kind) {
  if (zv::core::trim(keyword).empty()) {
    out::print_error("keyword must not be empty.");
    co_return 1;
  }
  auto token = app::cloud_errors::require_login_token(ctx.config());
  if (!token) co_return 1;
  zv::api::client::ApiClient* client = ctx.cloud();
  if (client == nullptr) co_return 1;
  // The keyword goes out untrimmed.
  zv::api::client::ApiResult<std::vector<api_games::Game>> games;
  if (kind == SearchKind::shared) {
    games = co_await api_games::query_shared_game(*client, *token, std::move(keyword));
  } else {
    games = co_await api_games::query_game(*client, *token, std::move(keyword));
  }
  if (!games) co_return app::cloud_errors::report_api_error(games.error());
  if (ctx.json()) {
    auto text = zv::core::json::to_text(*games, zv::core::json::Style::pretty);
    if (text) out::write_json_stdout(*text);
    co_return 0;
  }
  // Cloud texts reach the terminal without control or escape sequences.
  auto rows = game_rows(*games);
  for (auto& row : rows) {
    for (auto& cell : row) cell = zv::api::client::sanitize_server_text(cell);
  }
  ctx.out().print_table(game_headers(), rows);
  ctx.out().print_dim(std::to_string(games->size()) + " game(s) found");
  co_return 0;
}

}  // namespace zv::cli::commands::games
