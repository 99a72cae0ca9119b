#include <zv/api/endpoints/community.hpp>

#include <nlohmann/json.hpp>

namespace zv::api::endpoints::community {

namespace c = zv::api::client;

const j::Record<SharedActionSet>& json_record(j::For<SharedActionSet>) {
  using R = SharedActionSet;
  static const j::Record<R> r{
      "SharedActionSet",
      {
          j::required("id", &R::id),
          j::required("config_key", &R::config_key),
          j::required("introduction", &R::introduction),
          j::optional("url", &R::url).skip_if_absent(),
          j::required("user_id", &R::user_id),
          j::optional("user_name", &R::user_name).skip_if_absent(),
          j::required("download_count", &R::download_count),
          j::required("likes_count", &R::likes_count),
          j::required("game_id", &R::game_id),
          j::optional("game_name", &R::game_name),
          j::defaulted("device_type", &R::device_type).read_with(json_util::deserialize_string_or_number),
          j::optional("english_name", &R::english_name),
          j::optional("chinese_name", &R::chinese_name),
          j::optional("cover", &R::cover),
          j::optional("config_value", &R::config_value).skip_if_absent(),
      }};
  return r;
}

const j::Record<LikeStateResponse>& json_record(j::For<LikeStateResponse>) {
  static const j::Record<LikeStateResponse> r{"LikeStateResponse",
                                              {j::required("likeState", &LikeStateResponse::likeState)}};
  return r;
}

const j::Record<CommunityPageRequest>& json_record(j::For<CommunityPageRequest>) {
  using R = CommunityPageRequest;
  static const j::Record<R> r{"CommunityPageRequest",
                              {j::required("token", &R::token), j::required("page", &R::page),
                               j::required("pageSize", &R::pageSize)}};
  return r;
}

const j::Record<SharedConfigRequest>& json_record(j::For<SharedConfigRequest>) {
  using R = SharedConfigRequest;
  static const j::Record<R> r{"SharedConfigRequest",
                              {j::required("token", &R::token), j::required("config_id", &R::config_id)}};
  return r;
}

const j::Record<LikeStateRequest>& json_record(j::For<LikeStateRequest>) {
  using R = LikeStateRequest;
  static const j::Record<R> r{"LikeStateRequest",
                              {j::required("token", &R::token),
                               j::required("shared_config_id", &R::shared_config_id)}};
  return r;
}

const j::Record<LikeActionSetRequest>& json_record(j::For<LikeActionSetRequest>) {
  using R = LikeActionSetRequest;
  static const j::Record<R> r{"LikeActionSetRequest",
                              {j::required("token", &R::token),
                               j::required("shared_config_id", &R::shared_config_id),
                               j::required("like", &R::like)}};
  return r;
}

namespace {

asio::awaitable<ApiResult<void>> post_and_drop(ApiClient client, std::string path, std::string body) {
  auto v = co_await c::post_refusable_value<nlohmann::json>(client, std::move(path), std::move(body));
  if (!v) co_return std::unexpected(std::move(v.error()));
  co_return ApiResult<void>{};
}

}  // namespace

asio::awaitable<ApiResult<types::PagedResult<SharedActionSet>>> get_shared_configuration_page(
    ApiClient client, std::string token, std::uint32_t page, std::uint32_t page_size) {
  std::string path = "/shared-configuration-pager";
  std::string payload = c::json_body(CommunityPageRequest{std::move(token), page, page_size});
  co_return co_await client.post_json_value<types::PagedResult<SharedActionSet>>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<types::PagedResult<games::Game>>> get_shared_game_page(ApiClient client,
                                                                                 std::string token,
                                                                                 std::uint32_t page,
                                                                                 std::uint32_t page_size) {
  std::string path = "/shared-game-pager";
  std::string payload = c::json_body(CommunityPageRequest{std::move(token), page, page_size});
  co_return co_await client.post_json_value<types::PagedResult<games::Game>>(std::move(path), std::move(payload));
}

nlohmann::json shared_configurations_for_game_body(std::string_view token, std::int64_t game_id,
                                                   const std::optional<std::string>& game_name) {
  nlohmann::json body = c::token_object(token);
  body["game_id"] = game_id;
  if (game_name && !c::is_blank(*game_name)) body["game_name"] = *game_name;
  return body;
}

asio::awaitable<ApiResult<std::vector<SharedActionSet>>> list_shared_configurations_for_game(
    ApiClient client, std::string token, std::int64_t game_id, std::optional<std::string> game_name) {
  auto body = shared_configurations_for_game_body(token, game_id, game_name);
  std::string path = "/shared-configuration-for-game";
  std::string payload = c::json_body_value(body);
  co_return co_await client.post_json_value<std::vector<SharedActionSet>>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<SharedActionSet>> get_shared_configuration(ApiClient client, std::string token,
                                                                     std::int64_t id) {
  std::string path = "/shared-configuration-by-id";
  std::string payload = c::json_body(SharedConfigRequest{std::move(token), id});
  co_return co_await client.post_json_value<SharedActionSet>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<LikeStateResponse>> get_like_state(ApiClient client, std::string token,
                                                             std::int64_t id) {
  std::string path = "/like-state";
  std::string payload = c::json_body(LikeStateRequest{std::move(token), id});
  co_return co_await client.post_json_value<LikeStateResponse>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<void>> like_action_set(ApiClient client, std::string token, std::int64_t id,
                                                 bool like) {
  std::string path = "/like-action-set";
  std::string payload = c::json_body(LikeActionSetRequest{std::move(token), id, like});
  co_return co_await post_and_drop(client, std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<void>> increment_download_count(ApiClient client, std::string token,
                                                          std::int64_t id) {
  std::string path = "/increment-download-count";
  std::string payload = c::json_body(SharedConfigRequest{std::move(token), id});
  co_return co_await post_and_drop(client, std::move(path), std::move(payload));
}

}  // namespace zv::api::endpoints::community
