#include <zv/api/endpoints/my_games.hpp>

#include <zv/api/types.hpp>

namespace zv::api::endpoints::my_games {

namespace c = zv::api::client;

namespace {
bool is_null(const nlohmann::json& v) { return v.is_null(); }
}  // namespace

const j::Record<MyGameItem>& json_record(j::For<MyGameItem>) {
  using R = MyGameItem;
  static const j::Record<R> r{"MyGameItem",
                              {
                                  j::required("my_id", &R::my_id),
                                  j::required("game_id", &R::game_id),
                                  j::optional("config_id", &R::config_id),
                                  j::optional("added_via", &R::added_via),
                                  j::required("name", &R::name),
                                  j::optional("chinese_name", &R::chinese_name),
                                  j::optional("cover", &R::cover),
                                  j::defaulted("genres", &R::genres).skip_if(is_null),
                                  j::optional("category", &R::category),
                                  j::optional("web_url", &R::web_url),
                                  j::optional("download_url", &R::download_url),
                              }};
  return r;
}

const j::Record<MyGameAddResponse>& json_record(j::For<MyGameAddResponse>) {
  using R = MyGameAddResponse;
  static const j::Record<R> r{"MyGameAddResponse",
                              {j::required("my_id", &R::my_id), j::optional("config_id", &R::config_id),
                               j::optional("already_exists", &R::already_exists).skip_if_absent()}};
  return r;
}

const j::Record<SyncGameItem>& json_record(j::For<SyncGameItem>) {
  using R = SyncGameItem;
  static const j::Record<R> r{"SyncGameItem",
                              {
                                  j::required("game_id", &R::game_id),
                                  j::required("game_name", &R::game_name),
                                  j::required("config_id", &R::config_id),
                                  j::required("config_key", &R::config_key),
                                  j::optional("my_id", &R::my_id).skip_if_absent(),
                                  j::optional("existing_config_id", &R::existing_config_id).skip_if_absent(),
                                  j::optional("already_exists", &R::already_exists).skip_if_absent(),
                              }};
  return r;
}

const j::Record<SkippedActionSet>& json_record(j::For<SkippedActionSet>) {
  using R = SkippedActionSet;
  static const j::Record<R> r{"SkippedActionSet",
                              {j::required("config_id", &R::config_id), j::required("config_key", &R::config_key),
                               j::optional("game_id", &R::game_id), j::optional("game_name", &R::game_name)}};
  return r;
}

const j::Record<SyncError>& json_record(j::For<SyncError>) {
  using R = SyncError;
  static const j::Record<R> r{"SyncError",
                              {j::required("game_id", &R::game_id), j::required("config_id", &R::config_id),
                               j::required("message", &R::message)}};
  return r;
}

const j::Record<SyncFromActionSetsResponse>& json_record(j::For<SyncFromActionSetsResponse>) {
  using R = SyncFromActionSetsResponse;
  static const j::Record<R> r{
      "SyncFromActionSetsResponse",
      {
          j::required("dry_run", &R::dry_run),
          j::required("total_actionsets", &R::total_actionsets),
          j::required("skipped_actionsets_without_game_id", &R::skipped_actionsets_without_game_id),
          j::required("candidate_games", &R::candidate_games),
          j::required("eligible_games", &R::eligible_games),
          j::required("to_add_games", &R::to_add_games),
          j::required("already_collected_games", &R::already_collected_games),
          j::required("skipped_no_link_games", &R::skipped_no_link_games),
          j::required("added_games", &R::added_games),
          j::defaulted("to_add", &R::to_add),
          j::defaulted("already_collected", &R::already_collected),
          j::defaulted("skipped_no_link", &R::skipped_no_link),
          j::defaulted("skipped_without_game_id", &R::skipped_without_game_id),
          j::defaulted("added", &R::added),
          j::defaulted("errors", &R::errors),
      }};
  return r;
}

const j::Record<TokenGameRequest>& json_record(j::For<TokenGameRequest>) {
  using R = TokenGameRequest;
  static const j::Record<R> r{"TokenGameRequest",
                              {j::required("token", &R::token), j::required("game_id", &R::game_id)}};
  return r;
}

const j::Record<TokenGameConfigRequest>& json_record(j::For<TokenGameConfigRequest>) {
  using R = TokenGameConfigRequest;
  static const j::Record<R> r{"TokenGameConfigRequest",
                              {j::required("token", &R::token), j::required("game_id", &R::game_id),
                               j::optional("config_id", &R::config_id)}};
  return r;
}

const j::Record<TokenDryRunRequest>& json_record(j::For<TokenDryRunRequest>) {
  using R = TokenDryRunRequest;
  static const j::Record<R> r{"TokenDryRunRequest",
                              {j::required("token", &R::token), j::required("dry_run", &R::dry_run)}};
  return r;
}

asio::awaitable<ApiResult<std::vector<MyGameItem>>> list_my_games(ApiClient client, std::string token) {
  std::string path = "/my-games/list";
  std::string payload = c::json_body(types::TokenRequest{std::move(token)});
  co_return co_await client.post_json_value<std::vector<MyGameItem>>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<MyGameAddResponse>> add_my_game(ApiClient client, std::string token,
                                                          std::int64_t game_id,
                                                          std::optional<std::string> added_via) {
  nlohmann::json body = c::token_object(token);
  body["game_id"] = game_id;
  if (added_via && !c::is_blank(*added_via)) body["added_via"] = *added_via;
  std::string path = "/my-games/add";
  std::string payload = c::json_body_value(body);
  co_return co_await client.post_json_value<MyGameAddResponse>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<SuccessResponse>> remove_my_game(ApiClient client, std::string token,
                                                           std::int64_t game_id) {
  std::string path = "/my-games/remove";
  std::string payload = c::json_body(TokenGameRequest{std::move(token), game_id});
  co_return co_await c::post_refusable_value<SuccessResponse>(client, std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<SuccessResponse>> update_action(ApiClient client, std::string token,
                                                          std::int64_t game_id,
                                                          std::optional<std::int64_t> config_id) {
  std::string path = "/my-games/update-action";
  std::string payload = c::json_body(TokenGameConfigRequest{std::move(token), game_id, config_id});
  co_return co_await c::post_refusable_value<SuccessResponse>(client, std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<SyncFromActionSetsResponse>> sync_from_actionsets(ApiClient client,
                                                                            std::string token, bool dry_run) {
  std::string path = "/my-games/sync-from-actionsets";
  std::string payload = c::json_body(TokenDryRunRequest{std::move(token), dry_run});
  co_return co_await client.post_json_value<SyncFromActionSetsResponse>(std::move(path), std::move(payload));
}

}  // namespace zv::api::endpoints::my_games
