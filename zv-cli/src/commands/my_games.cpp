// g++ 12 mistakes Asio's pooled coroutine-frame allocation for a mismatched new/delete pair
// once the frames are inlined (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <zv/cli/commands/my_games.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/commands/cloud_errors.hpp>
#include <zv/cli/commands/cloud_session.hpp>
#include <zv/core/number.hpp>
#include <zv/core/text.hpp>

namespace zv::cli::commands::my_games {

namespace out = zv::cli::output;
namespace api = zv::api::endpoints::my_games;

std::expected<std::optional<std::int64_t>, std::string> parse_config_id_arg(std::string_view text) {
  if (zv::core::eq_ignore_ascii_case(text, "null")) return std::optional<std::int64_t>{};
  auto value = zv::core::parse_int<std::int64_t>(text);
  if (!value) return std::unexpected("Invalid config-id \"" + std::string(text) + "\". Use an integer or null.");
  if (*value <= 0) return std::unexpected(std::string("config-id must be positive, or null to clear."));
  return std::optional<std::int64_t>{*value};
}

namespace {

const out::Row sync_item_headers{"Game ID", "Game", "Config ID", "Action Set"};

std::vector<out::Row> sync_item_rows(const std::vector<api::SyncGameItem>& items) {
  std::vector<out::Row> rows;
  rows.reserve(items.size());
  for (const auto& i : items) {
    rows.push_back({std::to_string(i.game_id), i.game_name, std::to_string(i.config_id), i.config_key});
  }
  return rows;
}

}  // namespace

void print_sync_report(const api::SyncFromActionSetsResponse& r) {
  out::print_cyan(r.dry_run ? "My Games sync preview" : "My Games sync result");
  out::print_dim("Action sets scanned: " + std::to_string(r.total_actionsets));
  out::print_dim("Unique games from action sets: " + std::to_string(r.candidate_games));
  out::print_dim("Eligible games: " + std::to_string(r.eligible_games));
  out::print_dim("Already collected: " + std::to_string(r.already_collected_games));
  out::print_dim("Skipped without official links: " + std::to_string(r.skipped_no_link_games));
  out::print_dim("Action sets without game_id: " + std::to_string(r.skipped_actionsets_without_game_id));
  if (r.dry_run) {
    out::print_cyan("Would add: " + std::to_string(r.to_add_games));
    if (!r.to_add.empty()) out::print_table(sync_item_headers, sync_item_rows(r.to_add));
  } else {
    out::print_green("Added: " + std::to_string(r.added_games));
    if (!r.added.empty()) out::print_table(sync_item_headers, sync_item_rows(r.added));
  }
  if (!r.skipped_no_link.empty()) {
    out::print_yellow("Skipped games without website/download/web links:");
    out::print_table(sync_item_headers, sync_item_rows(r.skipped_no_link));
  }
  if (!r.errors.empty()) {
    out::print_error("Some games failed to sync:");
    std::vector<out::Row> rows;
    rows.reserve(r.errors.size());
    for (const auto& e : r.errors) {
      rows.push_back({std::to_string(e.game_id), std::to_string(e.config_id), e.message});
    }
    out::print_table({"Game ID", "Config ID", "Error"}, rows);
  }
}

std::vector<out::Row> my_game_rows(const std::vector<api::MyGameItem>& items) {
  std::vector<out::Row> rows;
  rows.reserve(items.size());
  for (const auto& i : items) {
    rows.push_back({std::to_string(i.game_id), i.name, i.chinese_name.value_or("-"),
                    i.config_id ? std::to_string(*i.config_id) : "-", i.category.value_or("-")});
  }
  return rows;
}

namespace {

void print_sync(const api::SyncFromActionSetsResponse& r) {
  if (out::json_mode()) {
    cloud_session::print_record(r);
  } else {
    print_sync_report(r);
  }
}

bool check_game_id(std::int64_t game_id) {
  if (game_id > 0) return true;
  out::print_error("game-id must be a positive number.");
  return false;
}

asio::awaitable<int> run_list(std::uint32_t size) {
  auto cloud = cloud_session::open();
  if (!cloud) co_return 1;
  auto items = co_await api::list_my_games(cloud->client, cloud->token);
  if (!items) co_return cloud_errors::report_api_error(items.error());
  if (items->size() > size) items->resize(size);
  if (out::json_mode()) {
    cloud_session::print_record(*items);
    co_return 0;
  }
  out::print_table(my_game_headers, my_game_rows(*items));
  out::print_dim(fmt::format("{} saved game(s)", items->size()));
  co_return 0;
}

asio::awaitable<int> run_add(const Add& args) {
  if (!check_game_id(args.game_id)) co_return 1;
  auto cloud = cloud_session::open();
  if (!cloud) co_return 1;
  auto added = co_await api::add_my_game(cloud->client, cloud->token, args.game_id, args.added_via);
  if (!added) co_return cloud_errors::report_api_error(added.error());
  if (out::json_mode()) {
    // Always all three members: an absent binding is null, a missing flag false.
    out::write_line_stdout(fmt::format("{{\n  \"my_id\": {},\n  \"config_id\": {},\n  \"already_exists\": {}\n}}",
                                       added->my_id, added->config_id ? std::to_string(*added->config_id) : "null",
                                       added->already_exists.value_or(false) ? "true" : "false"));
    co_return 0;
  }
  if (added->already_exists.value_or(false)) {
    out::print_green(fmt::format("Game {} is already in My Games (my_id {}).", args.game_id, added->my_id));
    co_return 0;
  }
  out::print_green(fmt::format("Added game {} to My Games.", args.game_id));
  if (added->config_id) out::print_dim(fmt::format("Default action set copied as #{}.", *added->config_id));
  co_return 0;
}

void print_success_flag(bool success) { out::write_line_stdout(fmt::format("{{\n  \"success\": {}\n}}", success)); }

asio::awaitable<int> run_remove(const Remove& args) {
  if (!check_game_id(args.game_id)) co_return 1;
  auto cloud = cloud_session::open();
  if (!cloud) co_return 1;
  auto removed = co_await api::remove_my_game(cloud->client, cloud->token, args.game_id);
  if (!removed) co_return cloud_errors::report_api_error(removed.error());
  if (out::json_mode()) {
    print_success_flag(removed->success);
  } else {
    out::print_green(fmt::format("Removed game {} from My Games.", args.game_id));
  }
  co_return 0;
}

asio::awaitable<int> run_bind(const BindAction& args) {
  if (!check_game_id(args.game_id)) co_return 1;
  auto config_id = parse_config_id_arg(args.config_id);
  if (!config_id) {
    out::print_error(config_id.error());
    co_return 1;
  }
  auto cloud = cloud_session::open();
  if (!cloud) co_return 1;
  auto bound = co_await api::update_action(cloud->client, cloud->token, args.game_id, *config_id);
  if (!bound) co_return cloud_errors::report_api_error(bound.error());
  if (out::json_mode()) {
    print_success_flag(bound->success);
  } else if (*config_id) {
    out::print_green(fmt::format("Bound game {} to action set #{}.", args.game_id, **config_id));
  } else {
    out::print_green(fmt::format("Cleared action set binding for game {}.", args.game_id));
  }
  co_return 0;
}

}  // namespace

asio::awaitable<int> sync_from_actionsets(bool dry_run, bool yes) {
  if (out::json_mode() && !dry_run && !yes) {
    out::print_error("Use --dry-run to preview in JSON mode, or --yes to execute.");
    co_return 1;
  }
  auto cloud = cloud_session::open();
  if (!cloud) co_return 1;
  const bool apply_now = yes && !dry_run;
  auto first = co_await api::sync_from_actionsets(cloud->client, cloud->token, !apply_now);
  if (!first) co_return cloud_errors::report_api_error(first.error());
  print_sync(*first);
  if (dry_run) co_return 0;
  if (apply_now) co_return first->errors.empty() ? 0 : 1;
  if (first->to_add_games == 0) {
    out::print_green("My Games is already in sync.");
    co_return 0;
  }
  if (!cloud_session::confirm(fmt::format("Add {} game(s) to My Games?", first->to_add_games))) {
    out::print_dim("Aborted.");
    co_return 0;
  }
  auto applied = co_await api::sync_from_actionsets(cloud->client, cloud->token, false);
  if (!applied) co_return cloud_errors::report_api_error(applied.error());
  print_sync(*applied);
  co_return applied->errors.empty() ? 0 : 1;
}

asio::awaitable<int> run_my_games(const MyGamesArgs& command) {
  if (const auto* list = std::get_if<List>(&command)) co_return co_await run_list(list->size);
  if (const auto* add = std::get_if<Add>(&command)) co_return co_await run_add(*add);
  if (const auto* remove = std::get_if<Remove>(&command)) co_return co_await run_remove(*remove);
  if (const auto* bind = std::get_if<BindAction>(&command)) co_return co_await run_bind(*bind);
  const auto& sync = std::get<SyncFromActionsets>(command);
  co_return co_await sync_from_actionsets(sync.dry_run, sync.yes);
}

}  // namespace zv::cli::commands::my_games
