#include <zv/cli/actionset/family.hpp>

#include <fmt/format.h>

#include <zv/api/endpoints/my_games.hpp>
#include <zv/cli/actionset/cloud_session.hpp>
#include <zv/cli/actionset/commands/my_games.hpp>
#include <zv/cli/actionset/grammar/my_games.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/context.hpp>

namespace zv::cli::commands::actionset::my_games {

namespace out = zv::cli::app::output;
namespace api = zv::api::endpoints::my_games;

namespace {

void print_sync(const out::Sink& sink, const api::SyncFromActionSetsResponse& r) {
  if (sink.json()) {
    cloud_session::print_record(r);
  } else {
    print_sync_report(sink, r);
  }
}

bool check_game_id(std::int64_t game_id) {
  if (game_id > 0) return true;
  out::print_error("game-id must be a positive number.");
  return false;
}

asio::awaitable<int> run_list(zv::cli::app::Context& ctx, std::uint32_t size) {
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto items = co_await api::list_my_games(cloud->client, cloud->token);
  if (!items) co_return app::cloud_errors::report_api_error(items.error());
  if (items->size() > size) items->resize(size);
  if (ctx.json()) {
    cloud_session::print_record(*items);
    co_return 0;
  }
  cloud_session::print_safe_table(ctx.out(), my_game_headers(), my_game_rows(*items));
  ctx.out().print_dim(fmt::format("{} saved game(s)", items->size()));
  co_return 0;
}

asio::awaitable<int> run_add(zv::cli::app::Context& ctx, const Add& args) {
  if (!check_game_id(args.game_id)) co_return 1;
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto added = co_await api::add_my_game(cloud->client, cloud->token, args.game_id, args.added_via);
  if (!added) co_return app::cloud_errors::report_api_error(added.error());
  if (ctx.json()) {
    // Always all three members: an absent binding is null, a missing flag false.
    out::write_json_stdout(fmt::format("{{\n  \"my_id\": {},\n  \"config_id\": {},\n  \"already_exists\": {}\n}}",
                                       added->my_id, added->config_id ? std::to_string(*added->config_id) : "null",
                                       added->already_exists.value_or(false) ? "true" : "false"));
    co_return 0;
  }
  if (added->already_exists.value_or(false)) {
    ctx.out().print_green(fmt::format("Game {} is already in My Games (my_id {}).", args.game_id, added->my_id));
    co_return 0;
  }
  ctx.out().print_green(fmt::format("Added game {} to My Games.", args.game_id));
  if (added->config_id) ctx.out().print_dim(fmt::format("Default action set copied as #{}.", *added->config_id));
  co_return 0;
}

void print_success_flag(bool success) { out::write_json_stdout(fmt::format("{{\n  \"success\": {}\n}}", success)); }

asio::awaitable<int> run_remove(zv::cli::app::Context& ctx, const Remove& args) {
  if (!check_game_id(args.game_id)) co_return 1;
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto removed = co_await api::remove_my_game(cloud->client, cloud->token, args.game_id);
  if (!removed) co_return app::cloud_errors::report_api_error(removed.error());
  if (ctx.json()) {
    print_success_flag(removed->success);
  } else {
    ctx.out().print_green(fmt::format("Removed game {} from My Games.", args.game_id));
  }
  co_return 0;
}

asio::awaitable<int> run_bind(zv::cli::app::Context& ctx, const BindAction& args) {
  if (!check_game_id(args.game_id)) co_return 1;
  auto config_id = parse_config_id_arg(args.config_id);
  if (!config_id) {
    out::print_error(config_id.error());
    co_return 1;
  }
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto bound = co_await api::update_action(cloud->client, cloud->token, args.game_id, *config_id);
  if (!bound) co_return app::cloud_errors::report_api_error(bound.error());
  if (ctx.json()) {
    print_success_flag(bound->success);
  } else if (*config_id) {
    ctx.out().print_green(fmt::format("Bound game {} to action set #{}.", args.game_id, **config_id));
  } else {
    ctx.out().print_green(fmt::format("Cleared action set binding for game {}.", args.game_id));
  }
  co_return 0;
}

}  // namespace

asio::awaitable<int> sync_from_actionsets(zv::cli::app::Context& ctx, bool dry_run, bool yes) {
  if (ctx.json() && !dry_run && !yes) {
    out::print_error("Use --dry-run to preview in JSON mode, or --yes to execute.");
    co_return 1;
  }
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  const bool apply_now = yes && !dry_run;
  auto first = co_await api::sync_from_actionsets(cloud->client, cloud->token, !apply_now);
  if (!first) co_return app::cloud_errors::report_api_error(first.error());
  print_sync(ctx.out(), *first);
  if (dry_run) co_return 0;
  if (apply_now) co_return first->errors.empty() ? 0 : 1;
  if (first->to_add_games == 0) {
    ctx.out().print_green("My Games is already in sync.");
    co_return 0;
  }
  auto asked = cloud_session::confirm(fmt::format("Add {} game(s) to My Games?", first->to_add_games));
  const bool go_on = co_await std::move(asked);
  if (!go_on) {
    ctx.out().print_dim("Aborted.");
    co_return 0;
  }
  auto applied = co_await api::sync_from_actionsets(cloud->client, cloud->token, false);
  if (!applied) co_return app::cloud_errors::report_api_error(applied.error());
  print_sync(ctx.out(), *applied);
  co_return applied->errors.empty() ? 0 : 1;
}

namespace {

// The rows read their records into these: each holds its record while the command runs.
asio::awaitable<int> list_row(const List& a, zv::cli::app::Context& ctx) { return run_list(ctx, a.size); }
asio::awaitable<int> add_row(const Add& a, zv::cli::app::Context& ctx) { return run_add(ctx, a); }
asio::awaitable<int> remove_row(const Remove& a, zv::cli::app::Context& ctx) { return run_remove(ctx, a); }
asio::awaitable<int> bind_row(const BindAction& a, zv::cli::app::Context& ctx) { return run_bind(ctx, a); }
asio::awaitable<int> sync_row(const SyncFromActionsets& a, zv::cli::app::Context& ctx) {
  return sync_from_actionsets(ctx, a.dry_run, a.yes);
}

}  // namespace

zv::cli::app::Subcommands subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "list",
       .about = "List your saved games",
       .grammar = list_arguments,
       .read = check_with<read_list>,
       .run = run_with<read_list, list_row>},
      {.word = "add",
       .about = "Add one game to My Games",
       .grammar = add_arguments,
       .read = check_with<read_add>,
       .run = run_with<read_add, add_row>},
      {.word = "remove",
       .about = "Remove one game from My Games",
       .grammar = remove_arguments,
       .read = check_with<read_remove>,
       .run = run_with<read_remove, remove_row>},
      {.word = "bind-action",
       .about = "Bind an action set to a saved game, or pass null to clear",
       .grammar = bind_action_arguments,
       .read = check_with<read_bind_action>,
       .run = run_with<read_bind_action, bind_row>},
      {.word = "sync-from-actionsets",
       .about = "Add games from your action sets to My Games",
       .grammar = sync_arguments,
       .read = check_with<read_sync>,
       .run = run_with<read_sync, sync_row>},
  };
  return rows;
}

}  // namespace zv::cli::commands::actionset::my_games
