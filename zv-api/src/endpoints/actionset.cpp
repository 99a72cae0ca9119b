#include <zv/api/endpoints/actionset.hpp>

#include <nlohmann/json.hpp>

#include <zv/api/types.hpp>

namespace zv::api::endpoints::actionset {

namespace c = zv::api::client;

j::Result<std::int32_t> deserialize_device_type(j::Source& s) {
  return json_util::deserialize_string_or_number(s);
}

const j::Record<ActionSetConfig>& json_record(j::For<ActionSetConfig>) {
  using R = ActionSetConfig;
  static const j::Record<R> r{"ActionSetConfig",
                              {
                                  j::required("id", &R::id),
                                  j::required("config_key", &R::config_key),
                                  j::optional("name", &R::name).skip_if_absent(),
                                  j::required("config_value", &R::config_value),
                                  j::required("introduction", &R::introduction),
                                  j::optional("url", &R::url),
                                  j::required("is_active", &R::is_active),
                                  j::optional("isActive", &R::isActive).skip_if_absent(),
                                  j::optional("authorID", &R::authorID).skip_if_absent(),
                                  j::optional("authorName", &R::authorName).skip_if_absent(),
                                  j::optional("downloadCount", &R::downloadCount).skip_if_absent(),
                                  j::optional("likesCount", &R::likesCount).skip_if_absent(),
                                  j::required("game_id", &R::game_id),
                                  j::optional("game_name", &R::game_name),
                                  j::defaulted("device_type", &R::device_type).read_with(deserialize_device_type),
                                  j::optional("english_name", &R::english_name),
                                  j::optional("chinese_name", &R::chinese_name),
                                  j::optional("cover", &R::cover),
                              }};
  return r;
}

const j::Record<UploadResponse>& json_record(j::For<UploadResponse>) {
  static const j::Record<UploadResponse> r{"UploadResponse", {j::required("id", &UploadResponse::id)}};
  return r;
}

const j::Record<UploadConfigurationRequest>& json_record(j::For<UploadConfigurationRequest>) {
  using R = UploadConfigurationRequest;
  static const j::Record<R> r{"UploadConfigurationRequest",
                              {
                                  j::required("token", &R::token),
                                  j::required("config_key", &R::config_key),
                                  j::required("config_value", &R::config_value),
                                  j::required("introduction", &R::introduction),
                                  j::required("url", &R::url),
                                  j::required("game_id", &R::game_id),
                                  j::required("game_name", &R::game_name),
                                  j::required("device_type", &R::device_type),
                              }};
  return r;
}

const j::Record<TokenConfigRequest>& json_record(j::For<TokenConfigRequest>) {
  using R = TokenConfigRequest;
  static const j::Record<R> r{"TokenConfigRequest",
                              {j::required("token", &R::token), j::required("config_id", &R::config_id)}};
  return r;
}

const j::Record<PlayDurationRequest>& json_record(j::For<PlayDurationRequest>) {
  using R = PlayDurationRequest;
  static const j::Record<R> r{"PlayDurationRequest",
                              {j::required("token", &R::token), j::required("config_value", &R::config_value),
                               j::required("game_id", &R::game_id), j::required("game_name", &R::game_name),
                               j::required("duration_sec", &R::duration_sec)}};
  return r;
}

namespace {

// The answer's body is read only to see whether the cloud refused.
asio::awaitable<ApiResult<void>> post_accepted(const ApiClient& client, std::string path, std::string body) {
  auto text = co_await c::post_refusable(client, std::move(path), std::move(body));
  if (!text) co_return std::unexpected(std::move(text.error()));
  co_return ApiResult<void>{};
}

}  // namespace

asio::awaitable<ApiResult<std::vector<ActionSetConfig>>> download_configurations(ApiClient client,
                                                                                 std::string token) {
  std::string path = "/download-configurations";
  std::string payload = c::json_body(types::TokenRequest{std::move(token)});
  co_return co_await client.post_json_value<std::vector<ActionSetConfig>>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<UploadResponse>> upload_configuration(ApiClient client, std::string token,
                                                                NewConfiguration config) {
  UploadConfigurationRequest body{std::move(token),
                                  std::move(config.config_key),
                                  std::move(config.config_value),
                                  std::move(config.introduction),
                                  config.url.value_or(std::string{}),
                                  config.game_id,
                                  std::move(config.game_name),
                                  config.device_type};
  std::string path = "/upload-configuration-with-game";
  std::string payload = c::json_body(body);
  co_return co_await c::post_refusable_value<UploadResponse>(client, std::move(path), std::move(payload));
}

nlohmann::json update_configuration_body(std::string_view token, std::int64_t config_id,
                                         std::string_view config_key, std::int64_t game_id,
                                         const ConfigurationChanges& changes) {
  nlohmann::json body = c::token_object(token);
  body["config_id"] = config_id;
  body["config_key"] = std::string(config_key);
  body["game_id"] = game_id;
  if (changes.config_value) body["config_value"] = *changes.config_value;
  if (changes.introduction) body["introduction"] = *changes.introduction;
  if (changes.url) body["url"] = *changes.url;
  if (changes.game_name) body["game_name"] = *changes.game_name;
  if (changes.device_type) body["device_type"] = *changes.device_type;
  return body;
}

asio::awaitable<ApiResult<void>> update_configuration(ApiClient client, std::string token,
                                                      std::int64_t config_id, std::string config_key,
                                                      std::int64_t game_id, ConfigurationChanges changes) {
  auto body = update_configuration_body(token, config_id, config_key, game_id, changes);
  std::string path = "/update-configuration-with-id";
  std::string payload = c::json_body_value(body);
  co_return co_await post_accepted(client, std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<void>> activate_configuration(ApiClient client, std::string token,
                                                        std::int64_t config_id) {
  std::string path = "/activate-configuration-with-id";
  std::string payload = c::json_body(TokenConfigRequest{std::move(token), config_id});
  co_return co_await post_accepted(client, std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<void>> delete_configuration(ApiClient client, std::string token,
                                                      std::int64_t config_id) {
  std::string path = "/delete-configuration-with-id";
  std::string payload = c::json_body(TokenConfigRequest{std::move(token), config_id});
  co_return co_await post_accepted(client, std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<void>> share_configuration(ApiClient client, std::string token,
                                                     std::int64_t config_id) {
  std::string path = "/share-configuration-with-game";
  std::string payload = c::json_body(TokenConfigRequest{std::move(token), config_id});
  co_return co_await post_accepted(client, std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<void>> record_play_duration(ApiClient client, std::string token,
                                                      std::string config_value, std::int64_t game_id,
                                                      std::string game_name, std::int64_t duration_sec) {
  std::string path = "/record-action-set-play-duration";
  std::string payload = c::json_body(PlayDurationRequest{std::move(token), std::move(config_value), game_id, std::move(game_name),
                                       duration_sec});
  co_return co_await post_accepted(client, std::move(path), std::move(payload));
}

}  // namespace zv::api::endpoints::actionset
