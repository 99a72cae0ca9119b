#include <zv/cli/actionset/family.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/actionset/service.hpp>
#include <zv/api/endpoints/actionset.hpp>
#include <zv/api/endpoints/community.hpp>
#include <zv/api/endpoints/games.hpp>
#include <zv/cli/actionset/cloud_session.hpp>
#include <zv/cli/actionset/commands/community.hpp>
#include <zv/cli/actionset/grammar/community.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/game_rows.hpp>
#include <zv/codec/actionset.hpp>
#include <zv/core/json.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::actionset::community {

namespace out = zv::cli::app::output;

namespace {

namespace svc = zv::actionset::service;
namespace api_c = zv::api::endpoints::community;
namespace api_g = zv::api::endpoints::games;
namespace api_as = zv::api::endpoints::actionset;
using cloud_session::CloudSession;
using zv::api::client::ApiError;

constexpr std::string_view shared_id_label = "shared action set ID";

// `browse` and `games`: one page of a pager, as a table with the page line or as the page.
template <class Item>
using PageCall = asio::awaitable<zv::api::client::ApiResult<zv::api::types::PagedResult<Item>>> (*)(
    zv::api::client::ApiClient, std::string, std::uint32_t, std::uint32_t);
template <class Item>
using RowsOf = std::vector<out::Row> (*)(const std::vector<Item>&);

template <class Item>
asio::awaitable<int> run_pager(zv::cli::app::Context& ctx, PageCall<Item> call, std::uint32_t page, std::uint32_t size, const out::Row& headers,
                               RowsOf<Item> rows) {
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto result = co_await call(cloud->client, cloud->token, page, size);
  if (!result) co_return app::cloud_errors::report_api_error(result.error());
  if (ctx.json()) {
    cloud_session::print_record(*result);
    co_return 0;
  }
  cloud_session::print_safe_table(ctx.out(), headers, rows(result->items));
  if (auto line = svc::page_line(result->current_page, result->total_pages, result->total)) ctx.out().print_dim(*line);
  co_return 0;
}

asio::awaitable<int> run_search(zv::cli::app::Context& ctx, std::string keyword, bool shared_only) {
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  zv::api::client::ApiResult<std::vector<api_g::Game>> games;
  if (shared_only) {
    games = co_await api_g::query_shared_game(cloud->client, cloud->token, std::move(keyword));
  } else {
    games = co_await api_g::query_game(cloud->client, cloud->token, std::move(keyword));
  }
  if (!games) co_return app::cloud_errors::report_api_error(games.error());
  if (ctx.json()) {
    cloud_session::print_record(*games);
    co_return 0;
  }
  cloud_session::print_safe_table(ctx.out(), community_game_headers(), community_game_rows(*games));
  ctx.out().print_dim(std::to_string(games->size()) + (shared_only ? " shared game(s) found" : " game(s) found"));
  co_return 0;
}

asio::awaitable<int> run_for_game(zv::cli::app::Context& ctx, const ForGame& args) {
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto game_id = svc::parse_for_game_id(args.game_id);
  if (!game_id) co_return out::fail(game_id.error());
  if (*game_id == 0 && (!args.game_name || zv::core::trim(*args.game_name).empty())) {
    co_return out::fail("Use --game-name when querying historical game_id=0 records.");
  }
  auto sets = co_await api_c::list_shared_configurations_for_game(cloud->client, cloud->token, *game_id,
                                                                  args.game_name);
  if (!sets) co_return app::cloud_errors::report_api_error(sets.error());
  if (ctx.json()) {
    cloud_session::print_record(*sets);
    co_return 0;
  }
  cloud_session::print_safe_table(ctx.out(), shared_action_set_headers(), shared_action_set_rows(*sets));
  ctx.out().print_dim(fmt::format("{} action set(s) for game {}", sets->size(), args.game_id));
  co_return 0;
}

std::string group_name(const nlohmann::json& group) {
  auto it = group.is_object() ? group.find("name") : group.end();
  return group.is_object() && it != group.end() && it->is_string() ? it->get<std::string>() : "(unnamed)";
}

std::size_t action_count(const nlohmann::json& group) {
  if (!group.is_object()) return 0;
  auto it = group.find("actions");
  return it != group.end() && it->is_array() ? it->size() : 0;
}

asio::awaitable<int> run_show(zv::cli::app::Context& ctx, const Show& args) {
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto id = parse_i64_arg(args.id, shared_id_label);
  if (!id) co_return out::fail(id.error());
  auto record = co_await api_c::get_shared_configuration(cloud->client, cloud->token, *id);
  if (!record) co_return app::cloud_errors::report_api_error(record.error());
  const auto kind = static_cast<std::uint32_t>(infer_device_kind(*record)) + 1;
  std::optional<zv::codec::CodecResult<std::vector<nlohmann::json>>> decoded;
  if (args.decode && record->config_value) {
    decoded = zv::codec::actionset::decode_action_set_share(*record->config_value, kind);
  }
  if (ctx.json()) {
    auto value = zv::core::json::to_value(*record);
    if (!value) co_return 0;
    if (decoded && *decoded) {
      (*value)["actionGroups"] = nlohmann::json(**decoded);
      value->erase("config_value");
    } else if (decoded) {
      (*value)["decode_error"] = decoded->error().message();
    }
    out::print_json_value(*value);
    co_return 0;
  }
  print_action_set_detail(ctx.out(), *record);
  if (args.decode && !record->config_value) {
    ctx.out().print_yellow("This shared action set has no config_value to decode.");
  } else if (decoded && !*decoded) {
    out::print_error("Failed to decode: " + decoded->error().message());
  } else if (decoded) {
    ctx.out().print_cyan("\nAction Groups:");
    std::string text;
    for (const auto& group : **decoded) text += fmt::format("  {}  {} action(s)\n", cloud_session::safe(group_name(group)), action_count(group));
    out::write_json_stdout(text.empty() ? text : text.substr(0, text.size() - 1));
  }
  co_return 0;
}

asio::awaitable<int> run_like_state(zv::cli::app::Context& ctx, const SharedId& args) {
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto id = parse_i64_arg(args.id, shared_id_label);
  if (!id) co_return out::fail(id.error());
  auto state = co_await api_c::get_like_state(cloud->client, cloud->token, *id);
  if (!state) co_return app::cloud_errors::report_api_error(state.error());
  if (ctx.json()) {
    cloud_session::print_record(*state);
  } else if (state->likeState) {
    ctx.out().print_green(fmt::format("You liked action set {}.", args.id));
  } else {
    ctx.out().print_dim(fmt::format("You have not liked action set {}.", args.id));
  }
  co_return 0;
}

asio::awaitable<int> run_videos(zv::cli::app::Context& ctx, std::int64_t game_id) {
  if (game_id < 1) co_return out::fail("game-id must be a positive number.");
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto videos = co_await api_g::list_game_videos(cloud->client, cloud->token, game_id);
  if (!videos) co_return app::cloud_errors::report_api_error(videos.error());
  if (ctx.json()) {
    cloud_session::print_record(*videos);
    co_return 0;
  }
  cloud_session::print_safe_table(ctx.out(), {"ID", "Title", "Heat", "Video"}, zv::cli::app::video_rows(*videos));
  ctx.out().print_dim(fmt::format("{} video(s) for game {}", videos->size(), game_id));
  co_return 0;
}

asio::awaitable<int> run_like(zv::cli::app::Context& ctx, const std::string& id_text, bool like) {
  // An id that does not read as a number is refused, not sent as some other id.
  auto id = zv::actionset::service::read_id(id_text);
  if (!id) co_return out::fail(fmt::format("Invalid shared action set ID \"{}\".", id_text));
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto sent = co_await api_c::like_action_set(cloud->client, cloud->token, *id, like);
  if (!sent) co_return app::cloud_errors::report_api_error(sent.error());
  ctx.out().print_green(like ? "Liked action set " + id_text + "." : "Removed like from action set " + id_text + ".");
  co_return 0;
}

// The action set a download overwrites, or the status after its lines.
asio::awaitable<std::expected<std::int64_t, int>> overwrite_target(const out::Sink& sink, const CloudSession& cloud,
                                                                   const SharedActionSet& shared,
                                                                   const std::string& name, std::string share,
                                                                   std::int32_t device_type) {
  auto mine = co_await api_as::download_configurations(cloud.client, cloud.token);
  if (!mine) co_return std::unexpected(app::cloud_errors::report_api_error(mine.error()));
  auto target = svc::find_own_action_set_by_name(*mine, name, shared);
  if (!target) {
    out::print_error(fmt::format(
        "Name \"{}\" already exists, but no same-name/same-game action set was found to overwrite.", name));
    sink.print_dim("Use --name to create a copy with a different name.");
    co_return std::unexpected(1);
  }
  api_as::ConfigurationChanges changes{.config_value = std::move(share),
                                       .introduction = shared.introduction,
                                       .url = shared.url,
                                       .game_name = shared.game_name,
                                       .device_type = device_type};
  auto sent = co_await api_as::update_configuration(cloud.client, cloud.token, target->id, name, shared.game_id,
                                                    std::move(changes));
  if (!sent) co_return std::unexpected(app::cloud_errors::report_api_error(sent.error()));
  co_return target->id;
}

asio::awaitable<int> run_download(zv::cli::app::Context& ctx, const Download& args) {
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto shared_id = parse_i64_arg(args.id, shared_id_label);
  if (!shared_id) co_return out::fail(shared_id.error());
  auto shared = co_await api_c::get_shared_configuration(cloud->client, cloud->token, *shared_id);
  if (!shared) co_return app::cloud_errors::report_api_error(shared.error());
  const std::string name = args.name.value_or(shared->config_key);
  if (!shared->config_value || shared->config_value->empty()) {
    co_return out::fail("This community action set has no config_value to download.");
  }
  const auto device_type = static_cast<std::int32_t>(infer_device_kind(*shared)) + 1;
  api_as::NewConfiguration copy{.config_key = name,
                                .config_value = *shared->config_value,
                                .introduction = shared->introduction,
                                .url = shared->url,
                                .game_id = shared->game_id,
                                .game_name = shared->game_name.value_or(""),
                                .device_type = device_type};
  auto uploaded = co_await api_as::upload_configuration(cloud->client, cloud->token, std::move(copy));
  std::int64_t result_id = 0;
  bool overwritten = false;
  if (uploaded) {
    result_id = uploaded->id;
  } else {
    const ApiError& e = uploaded.error();
    if (e.kind != ApiError::Kind::Status || e.status_code != 402) co_return app::cloud_errors::report_api_error(e);
    if (!args.overwrite) {
      out::print_error(fmt::format("Name \"{}\" already exists in your library.", name));
      ctx.out().print_dim(
          fmt::format("Suggestion: use --name to specify a different name, e.g. --name \"{} (2)\"", name));
      ctx.out().print_dim("Or pass --overwrite to replace your same-name action set for this game.");
      co_return 1;
    }
    auto target = co_await overwrite_target(ctx.out(), *cloud, *shared, name, *shared->config_value, device_type);
    if (!target) co_return target.error();
    result_id = *target;
    overwritten = true;
  }
  if (args.activate) {
    auto activated = co_await api_as::activate_configuration(cloud->client, cloud->token, result_id);
    if (!activated) co_return app::cloud_errors::report_api_error(activated.error());
  }
  // Counting the download is the cloud's bookkeeping; its failure changes nothing for the user.
  auto counted = co_await api_c::increment_download_count(cloud->client, cloud->token, *shared_id);
  (void)counted;
  if (ctx.json()) {
    out::print_json_value(nlohmann::json{
        {"activated", args.activate}, {"id", result_id}, {"name", name}, {"overwritten", overwritten}});
    co_return 0;
  }
  ctx.out().print_green(
      fmt::format("{} \"{}\" as action set #{}.", overwritten ? "Overwrote" : "Downloaded", name, result_id));
  if (args.activate) ctx.out().print_green(fmt::format("Activated action set #{}.", result_id));
  co_return 0;
}

// The rows read their records into these: each holds its record while the command runs.
asio::awaitable<int> browse_row(const Page& p, zv::cli::app::Context& ctx) {
  return run_pager<SharedActionSet>(ctx, &api_c::get_shared_configuration_page, p.page, p.size,
                                    shared_action_set_headers(), &shared_action_set_rows);
}
asio::awaitable<int> games_row(const Page& p, zv::cli::app::Context& ctx) {
  return run_pager<api_g::Game>(ctx, &api_c::get_shared_game_page, p.page, p.size, community_game_headers(),
                                &community_game_rows);
}
asio::awaitable<int> search_row(const Keyword& k, zv::cli::app::Context& ctx) {
  return run_search(ctx, k.keyword, false);
}
asio::awaitable<int> search_games_row(const Keyword& k, zv::cli::app::Context& ctx) {
  return run_search(ctx, k.keyword, true);
}
asio::awaitable<int> for_game_row(const ForGame& a, zv::cli::app::Context& ctx) { return run_for_game(ctx, a); }
asio::awaitable<int> show_row(const Show& a, zv::cli::app::Context& ctx) { return run_show(ctx, a); }
asio::awaitable<int> like_state_row(const SharedId& a, zv::cli::app::Context& ctx) { return run_like_state(ctx, a); }
asio::awaitable<int> videos_row(const Videos& a, zv::cli::app::Context& ctx) { return run_videos(ctx, a.game_id); }
asio::awaitable<int> like_row(const SharedId& a, zv::cli::app::Context& ctx) { return run_like(ctx, a.id, true); }
asio::awaitable<int> unlike_row(const SharedId& a, zv::cli::app::Context& ctx) { return run_like(ctx, a.id, false); }
asio::awaitable<int> download_row(const Download& a, zv::cli::app::Context& ctx) { return run_download(ctx, a); }

}  // namespace

zv::cli::app::Subcommands subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "browse",
       .about = "Browse all shared action sets (paginated)",
       .grammar = page_arguments,
       .read = check_with<read_page>,
       .run = run_with<read_page, browse_row>},
      {.word = "games",
       .about = "List supported games",
       .grammar = page_arguments,
       .read = check_with<read_page>,
       .run = run_with<read_page, games_row>},
      {.word = "search",
       .about = "Search community action sets by keyword",
       .grammar = keyword_argument,
       .read = check_with<read_keyword>,
       .run = run_with<read_keyword, search_row>},
      {.word = "for-game",
       .about = "List community action sets for a specific game",
       .grammar = for_game_arguments,
       .read = check_with<read_for_game>,
       .run = run_with<read_for_game, for_game_row>},
      {.word = "show",
       .about = "Show one community action set by shared config ID",
       .grammar = show_arguments,
       .read = check_with<read_show>,
       .run = run_with<read_show, show_row>},
      {.word = "like-state",
       .about = "Check whether you liked a community action set",
       .grammar = shared_id_argument,
       .read = check_with<read_shared_id>,
       .run = run_with<read_shared_id, like_state_row>},
      {.word = "search-games",
       .about = "Search games that have community action sets",
       .grammar = keyword_argument,
       .read = check_with<read_keyword>,
       .run = run_with<read_keyword, search_games_row>},
      {.word = "videos",
       .about = "List videos for a game",
       .grammar = videos_arguments,
       .read = check_with<read_videos>,
       .run = run_with<read_videos, videos_row>},
      {.word = "like",
       .about = "Like a community action set",
       .grammar = shared_id_argument,
       .read = check_with<read_shared_id>,
       .run = run_with<read_shared_id, like_row>},
      {.word = "unlike",
       .about = "Remove your like from a community action set",
       .grammar = shared_id_argument,
       .read = check_with<read_shared_id>,
       .run = run_with<read_shared_id, unlike_row>},
      {.word = "download",
       .about = "Download a community action set to your account",
       .grammar = download_arguments,
       .read = check_with<read_download>,
       .run = run_with<read_download, download_row>},
  };
  return rows;
}

}  // namespace zv::cli::commands::actionset::community
