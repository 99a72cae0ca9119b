#include <zv/cli/games/family.hpp>
#include <zv/cli/app/context.hpp>

#include <string>

#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/cli/games/grammar.hpp>
#include <zv/core/json.hpp>
#include <zv/core/json_record.hpp>
#include <zv/core/terminal_text.hpp>

namespace zv::cli::commands::games {

namespace out = zv::cli::app::output;
namespace api_games = zv::api::endpoints::games;

namespace {

// Texts from the cloud are printed with their control characters escaped.
std::string shown(std::string_view v) { return zv::core::escape_controls(v); }
std::string or_dash(const std::optional<std::string>& v) { return v ? shown(*v) : "-"; }
std::string or_dash(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "-"; }

template <class T>
void print_record_json(const T& value) {
  auto text = zv::core::json::to_text(value, zv::core::json::Style::pretty);
  if (text) out::write_json_stdout(*text);
}

bool valid_game_id(std::int64_t id) {
  if (id >= 1) return true;
  out::print_error("game_id must be a positive number.");
  return false;
}

}  // namespace

std::vector<out::Row> hot_game_rows(const std::vector<api_games::HotGame>& games) {
  std::vector<out::Row> rows;
  rows.reserve(games.size());
  for (const auto& g : games) {
    rows.push_back({std::to_string(g.game_id), shown(g.name), or_dash(g.chinese_name), or_dash(g.category),
                    or_dash(g.default_config_id), or_dash(g.collect_count)});
  }
  return rows;
}

asio::awaitable<int> run_info(zv::cli::app::config::ConfigStore& store, std::int64_t game_id, const out::Sink& sink) {
  if (!valid_game_id(game_id)) co_return 1;
  auto token = app::cloud_errors::require_login_token(store);
  if (!token) co_return 1;
  auto client = app::cloud_errors::api_client_for_current(store.config);
  if (!client) co_return 1;
  auto info = co_await api_games::get_game_info(*client, *token, game_id);
  if (!info) co_return app::cloud_errors::report_api_error(info.error());
  if (sink.json()) {
    print_record_json(*info);
  } else {
    sink.print_cyan("Game: " + shown(info->name));
    sink.print_dim("ID:      " + std::to_string(info->id));
    sink.print_dim("Chinese: " + or_dash(info->chineseName));
  }
  co_return 0;
}

asio::awaitable<int> run_videos(zv::cli::app::config::ConfigStore& store, std::int64_t game_id, const out::Sink& sink) {
  if (!valid_game_id(game_id)) co_return 1;
  auto token = app::cloud_errors::require_login_token(store);
  if (!token) co_return 1;
  auto client = app::cloud_errors::api_client_for_current(store.config);
  if (!client) co_return 1;
  auto videos = co_await api_games::list_game_videos(*client, *token, game_id);
  if (!videos) co_return app::cloud_errors::report_api_error(videos.error());
  if (sink.json()) {
    print_record_json(*videos);
  } else {
    sink.print_table({"ID", "Title", "Heat", "Video"}, video_rows(*videos));
    sink.print_dim(std::to_string(videos->size()) + " video(s) for game " + std::to_string(game_id));
  }
  co_return 0;
}

asio::awaitable<int> run_hot(zv::cli::app::config::ConfigStore& store, std::uint32_t size, const out::Sink& sink) {
  auto token = app::cloud_errors::require_login_token(store);
  if (!token) co_return 1;
  auto client = app::cloud_errors::api_client_for_current(store.config);
  if (!client) co_return 1;
  auto games = co_await api_games::list_hot_games(*client, *token);
  if (!games) co_return app::cloud_errors::report_api_error(games.error());
  if (games->size() > size) games->resize(size);
  if (sink.json()) {
    print_record_json(*games);
  } else {
    sink.print_table({"Game ID", "Name", "Chinese", "Category", "Default", "Collects"}, hot_game_rows(*games));
    sink.print_dim(std::to_string(games->size()) + " hot game(s)");
  }
  co_return 0;
}

namespace {

asio::awaitable<int> run_search_row(Keyword search, zv::cli::app::Context& ctx) {
  return run_search(ctx, std::move(search.keyword), SearchKind::visible);
}
asio::awaitable<int> run_shared_search_row(Keyword search, zv::cli::app::Context& ctx) {
  return run_search(ctx, std::move(search.keyword), SearchKind::shared);
}
asio::awaitable<int> run_info_row(GameId info, zv::cli::app::Context& ctx) {
  return run_info(ctx.config(), info.game_id, ctx.out());
}
asio::awaitable<int> run_videos_row(GameId videos, zv::cli::app::Context& ctx) {
  return run_videos(ctx.config(), videos.game_id, ctx.out());
}
asio::awaitable<int> run_hot_row(Hot hot, zv::cli::app::Context& ctx) {
  return run_hot(ctx.config(), hot.size, ctx.out());
}

}  // namespace

zv::cli::app::Subcommands subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "search",
       .about = "Search visible games by keyword",
       .grammar = keyword_argument,
       .read = check_with<read_keyword>,
       .run = run_with<read_keyword, run_search_row>},
      {.word = "shared-search",
       .about = "Search games that have community action sets",
       .grammar = keyword_argument,
       .read = check_with<read_keyword>,
       .run = run_with<read_keyword, run_shared_search_row>},
      {.word = "info",
       .about = "Show game info by ID",
       .grammar = game_id_argument,
       .read = check_with<read_game_id>,
       .run = run_with<read_game_id, run_info_row>},
      {.word = "videos",
       .about = "List game videos",
       .grammar = game_id_argument,
       .read = check_with<read_game_id>,
       .run = run_with<read_game_id, run_videos_row>},
      {.word = "hot",
       .about = "List hot games",
       .grammar = hot_arguments,
       .read = check_with<read_hot>,
       .run = run_with<read_hot, run_hot_row>},
  };
  return rows;
}

}  // namespace zv::cli::commands::games
