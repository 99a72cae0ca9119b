// `oa hot-games`: the hot list, its search, entries and its order.
#include <optional>
#include <string>
#include <vector>

#include <zv/api/endpoints/oa.hpp>
#include <zv/cli/oa/commands/oa_tables.hpp>
#include <zv/cli/oa/grammar/cloud/oa_tree.hpp>
#include <zv/core/unicode.hpp>

#include <zv/cli/app/context.hpp>
#include "requests.hpp"

namespace zv::cli::commands::oa {

namespace {

namespace out = zv::cli::app::output;
using nlohmann::json;

// Removing and reordering need an administrator: a second check after the moderator's. It
// reads the configuration again, so it sees a token the first refreshed.
asio::awaitable<std::expected<OaSession, int>> require_hot_access(bool admin_only) {
  // A failed first check is returned as it is, so its exit code reaches the caller. With
  // admin_only set, the second session replaces the first and is the one used for the request.
  auto first = co_await require_oa_access(false);
  if (!first || !admin_only) co_return first;
  co_return co_await require_oa_access(true);
}

// Shared by add and update: the caller supplies a body holding only the identifying key, and this
// adds the optional settings. With sort_order 3 and hidden set, the values handed on are 3 and
// false.
json visibility_body(json body, const std::optional<std::int64_t>& default_config_id,
                     const std::optional<std::int64_t>& sort_order, bool visible, bool hidden) {
  zv::api::client::insert_opt_i64(body, "default_config_id", default_config_id);
  zv::api::client::insert_opt_i64(body, "sort_order", sort_order);
  // Three states: true, false and not given. With neither flag set it stays empty, which is not
  // the same as false; with both set, visible wins because it is tested first.
  std::optional<bool> shown;
  if (visible) {
    shown = true;
  } else if (hidden) {
    shown = false;
  }
  zv::api::client::insert_opt_bool(body, "is_visible", shown);
  return body;
}

// The list, or only the entries the lowercased keyword matches.
asio::awaitable<int> show_hot_games(std::optional<std::string> keyword, const zv::cli::app::Context& ctx) {
  auto session = co_await require_hot_access(false);
  if (!session) co_return session.error();
  auto list = co_await zv::api::endpoints::oa::list_hot_games(session->client, session->token);
  if (!list) co_return describe_oa_error(list.error());
  if (keyword) {
    const std::string lowered = zv::core::to_lowercase(*keyword);
    // The filter runs here on the fetched list, so a search costs the same single request as a
    // plain listing.
    std::erase_if(*list, [&](const auto& game) { return !hot_game_matches(lowered, game); });
  }
  print_list(ctx.out(), *list, oa_hot_game_headers(), &oa_hot_game_rows);
  co_return 0;
}

// A plain function, not a coroutine: it returns the awaitable of show_hot_games, and ctx is held
// by reference, so ctx must outlive that awaitable.
asio::awaitable<int> run_hot_list(const zv::cli::app::Context& ctx) { return show_hot_games(std::nullopt, ctx); }
// The keyword has to be moved into a by-value parameter. An asio awaitable starts only when
// awaited, and by then this function has returned and its own `search` is gone.
asio::awaitable<int> run_hot_search(HotSearch search, const zv::cli::app::Context& ctx) {
  return show_hot_games(std::move(search.keyword), ctx);
}

asio::awaitable<int> run_hot_add(HotAdd add, const zv::cli::app::Context& ctx) {
  auto session = co_await require_hot_access(false);
  if (!session) co_return session.error();
  // The body is a named local built ahead of the co_await and then moved in, so no braced list
  // sits inside the awaited expression.
  json body =
      visibility_body(json{{"game_id", add.game_id}}, add.default_config_id, add.sort_order, add.visible, add.hidden);
  co_return co_await write_and_show(*session, ctx.out(), "/oa-add-hot-game", std::move(body), "Hot game added.");
}

asio::awaitable<int> run_hot_update(HotUpdate update, const zv::cli::app::Context& ctx) {
  auto session = co_await require_hot_access(false);
  if (!session) co_return session.error();
  // The optionals are tested for presence, not value: a sort_order of 0 counts as a change. The
  // check comes after the access check, so a user without access sees that error first.
  if (!update.default_config_id && !update.sort_order && !update.visible && !update.hidden)
    co_return out::fail("At least one field must be provided for hot game update.");
  json body = visibility_body(json{{"hot_id", update.hot_id}}, update.default_config_id, update.sort_order,
                              update.visible, update.hidden);
  co_return co_await write_and_show(*session, ctx.out(), "/oa-update-hot-game", std::move(body), "Hot game updated.");
}

asio::awaitable<int> run_hot_remove(HotRemove remove, const zv::cli::app::Context& ctx) {
  // Passing true makes this an administrator command; a moderator gets through the first check and
  // is turned away by the second.
  auto session = co_await require_hot_access(true);
  if (!session) co_return session.error();
  json body{{"hot_id", remove.hot_id}};
  co_return co_await write_and_show(*session, ctx.out(), "/oa-remove-hot-game", std::move(body), "Hot game removed.");
}

asio::awaitable<int> run_hot_sync(HotSync sync, const zv::cli::app::Context& ctx) {
  auto session = co_await require_hot_access(true);
  if (!session) co_return session.error();
  // The file is opened only after both access checks, and it is read and parsed completely before
  // the request, so a bad file changes nothing on the server.
  auto text = read_text_file(sync.file);
  if (!text) co_return out::fail("Failed to read " + sync.file + ": " + text.error());
  auto items = zv::core::json::read<std::vector<zv::api::endpoints::oa::HotGameSyncItem>>(*text);
  if (!items) co_return out::fail("Invalid hot games JSON: " + items.error().message());
  // Starting from an explicit array matters for an empty list: it is sent as `[]`, where a default
  // json value would stay null.
  json games = json::array();
  for (const auto& item : *items)
    games.push_back(json{{"hot_id", item.hot_id}, {"is_visible", item.is_visible}, {"sort_order", item.sort_order}});
  json body{{"games", std::move(games)}};
  co_return co_await write_and_show(*session, ctx.out(), "/oa-sync-hot-games", std::move(body), "Hot games synced.");
}

}  // namespace

// Ties each subcommand word to its arguments, reader and handler. Where a row has arguments,
// check_with and run_with name the same reader, so what is checked is what is run; change both
// together.
zv::cli::app::Subcommands hot_games_subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  // Static storage lets the returned value refer to the rows after this function has ended. `list`
  // takes no arguments, so it has neither grammar nor reader.
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "list", .about = "List hot games", .run = run_with<run_hot_list>},
      {.word = "search",
       .about = "Search hot games locally from the OA hot-games list",
       .grammar = hot_search_arguments,
       .read = check_with<read_hot_search>,
       .run = run_with<read_hot_search, run_hot_search>},
      {.word = "add",
       .about = "Add a game to the hot list",
       .grammar = hot_add_arguments,
       .read = check_with<read_hot_add>,
       .run = run_with<read_hot_add, run_hot_add>},
      {.word = "update",
       .about = "Update a hot game entry",
       .grammar = hot_update_arguments,
       .read = check_with<read_hot_update>,
       .run = run_with<read_hot_update, run_hot_update>},
      {.word = "remove",
       .about = "Remove a hot game entry",
       .grammar = hot_remove_arguments,
       .read = check_with<read_hot_remove>,
       .run = run_with<read_hot_remove, run_hot_remove>},
      {.word = "sync",
       .about = "Sync hot game sort order and visibility from JSON",
       .grammar = hot_sync_arguments,
       .read = check_with<read_hot_sync>,
       .run = run_with<read_hot_sync, run_hot_sync>},
  };
  return rows;
}

}  // namespace zv::cli::commands::oa
