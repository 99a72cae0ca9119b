// `oa games`: the games table, hidden records included.
#include <string>
#include <vector>

#include <zv/api/endpoints/oa.hpp>
#include <zv/api/types.hpp>
#include <zv/cli/oa/commands/oa_tables.hpp>
#include <zv/cli/oa/grammar/cloud/oa_tree.hpp>

#include <zv/cli/app/context.hpp>
#include "requests.hpp"

namespace zv::cli::commands::oa {

namespace {

namespace out = zv::cli::app::output;
using nlohmann::json;

asio::awaitable<int> run_games_list(GamesList list, const zv::cli::app::Context& ctx) {
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  json body{{"page", list.page}, {"pageSize", list.size}};
  using Page = zv::api::types::PagedResult<zv::api::endpoints::oa::OaGame>;
  auto page = co_await post_records<Page>(*session, "/oa-list-all-games", std::move(body));
  if (!page) co_return describe_oa_error(page.error());
  if (ctx.json()) {
    print_records(*page);
    co_return 0;
  }
  ctx.out().print_table(oa_game_headers(), oa_game_rows(page->items));
  out::write_line_stdout("Page " + std::to_string(page->current_page) + " of " + std::to_string(page->total_pages) +
                         " (" + std::to_string(page->total) + " total)");
  co_return 0;
}

asio::awaitable<int> run_games_search(GamesSearch search, const zv::cli::app::Context& ctx) {
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  using List = std::vector<zv::api::endpoints::oa::OaGame>;
  json body{{"keyword", search.keyword}};
  auto games = co_await post_records<List>(*session, "/oa-query-game", std::move(body));
  if (!games) co_return describe_oa_error(games.error());
  print_list(ctx.out(), *games, oa_game_headers(), &oa_game_rows);
  co_return 0;
}

asio::awaitable<int> run_games_insert(GamesInsert insert, const zv::cli::app::Context& ctx) {
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  json body = game_input_from_args(insert.name, insert.fields).to_json_value();
  co_return co_await write_and_show(*session, ctx.out(), "/oa-insert-game", std::move(body), "Game created.");
}

asio::awaitable<int> run_games_update(GamesUpdate update, const zv::cli::app::Context& ctx) {
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  auto input = game_input_from_args(update.name, update.fields);
  if (input.empty()) co_return out::fail("At least one field must be provided for game update.");
  json body = input.to_json_value();
  body["gameId"] = update.game_id;
  co_return co_await write_and_show(*session, ctx.out(), "/oa-update-game", std::move(body), "Game updated.");
}

asio::awaitable<int> run_games_fetch_igdb(GamesFetchIgdb igdb) {
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  json body{{"igdbId", igdb.igdb_id}};
  auto answer = co_await post_value(*session, "/oa-fetch-igdb-game", std::move(body));
  if (!answer) co_return describe_oa_error(answer.error());
  out::print_json_value(*answer);
  co_return 0;
}

}  // namespace

zv::cli::app::Subcommands games_subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "list",
       .about = "List all games, including hidden records",
       .grammar = games_list_arguments,
       .read = check_with<read_games_list>,
       .run = run_with<read_games_list, run_games_list>},
      {.word = "search",
       .about = "Search all games, including hidden records",
       .grammar = games_search_arguments,
       .read = check_with<read_games_search>,
       .run = run_with<read_games_search, run_games_search>},
      {.word = "insert",
       .about = "Insert a new game",
       .grammar = games_insert_arguments,
       .read = check_with<read_games_insert>,
       .run = run_with<read_games_insert, run_games_insert>},
      {.word = "update",
       .about = "Update an existing game",
       .grammar = games_update_arguments,
       .read = check_with<read_games_update>,
       .run = run_with<read_games_update, run_games_update>},
      {.word = "fetch-igdb",
       .about = "Fetch candidate metadata from IGDB",
       .grammar = games_fetch_igdb_arguments,
       .read = check_with<read_games_fetch_igdb>,
       .run = run_with<read_games_fetch_igdb, run_games_fetch_igdb>},
  };
  return rows;
}

}  // namespace zv::cli::commands::oa
