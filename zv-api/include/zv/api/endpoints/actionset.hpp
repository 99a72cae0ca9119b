#pragma once
// The user's action-set library in the cloud: list, create, update, activate,
// delete, share, and the record of play time. The share string in
// `config_value` is carried, never looked into.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/api/client.hpp>
#include <zv/core/json_record.hpp>

namespace zv::api::endpoints::actionset {

// One action set of the library. Written in member order; `name`, `isActive`,
// `authorID`, `authorName`, `downloadCount` and `likesCount` are left out when
// absent, the other optional members written as null.
struct ActionSetConfig {
  std::int64_t id = 0;
  std::string config_key;
  std::optional<std::string> name;
  std::string config_value;
  std::string introduction;
  std::optional<std::string> url;
  std::int32_t is_active = 0;
  std::optional<bool> isActive;
  std::optional<std::int64_t> authorID;
  std::optional<std::string> authorName;
  std::optional<std::int64_t> downloadCount;
  std::optional<std::int64_t> likesCount;
  std::int64_t game_id = 0;
  std::optional<std::string> game_name;
  std::int32_t device_type = 0;  // lenient reader; 0 when missing
  std::optional<std::string> english_name;
  std::optional<std::string> chinese_name;
  std::optional<std::string> cover;
  bool operator==(const ActionSetConfig&) const = default;

  // Active when `is_active` is 1 or `isActive` is true.
  bool active() const { return is_active == 1 || isActive.value_or(false); }
};

struct UploadResponse {
  std::int64_t id = 0;
  bool operator==(const UploadResponse&) const = default;
};

struct UploadConfigurationRequest {
  std::string token;
  std::string config_key;
  std::string config_value;
  std::string introduction;
  std::string url;  // empty when the caller gives none
  std::int64_t game_id = 0;
  std::string game_name;
  std::int32_t device_type = 0;
};
struct TokenConfigRequest {
  std::string token;
  std::int64_t config_id = 0;
};
struct PlayDurationRequest {
  std::string token;
  std::string config_value;
  std::int64_t game_id = 0;
  std::string game_name;
  std::int64_t duration_sec = 0;
};

namespace j = zv::core::json;
const j::Record<ActionSetConfig>& json_record(j::For<ActionSetConfig>);
const j::Record<UploadResponse>& json_record(j::For<UploadResponse>);
const j::Record<UploadConfigurationRequest>& json_record(j::For<UploadConfigurationRequest>);
const j::Record<TokenConfigRequest>& json_record(j::For<TokenConfigRequest>);
const j::Record<PlayDurationRequest>& json_record(j::For<PlayDurationRequest>);

// The lenient `device_type` reader (see zv::api::json_util).
j::Result<std::int32_t> deserialize_device_type(j::Source& s);

using client::ApiClient;
using client::ApiResult;

// POST /download-configurations: the whole library.
asio::awaitable<ApiResult<std::vector<ActionSetConfig>>> download_configurations(ApiClient client,
                                                                                 std::string token);

struct NewConfiguration {
  std::string config_key;
  std::string config_value;
  std::string introduction;
  std::optional<std::string> url;
  std::int64_t game_id = 0;
  std::string game_name;
  std::int32_t device_type = 0;
};
// POST /upload-configuration-with-game. Status 402: the name is taken; 403: the
// library is full; an answer with "success": false is refused too.
asio::awaitable<ApiResult<UploadResponse>> upload_configuration(ApiClient client, std::string token,
                                                                NewConfiguration config);

// The members an update sends besides id, name and game; each only when given
// (a given empty text is sent as the empty text).
struct ConfigurationChanges {
  std::optional<std::string> config_value;
  std::optional<std::string> introduction;
  std::optional<std::string> url;
  std::optional<std::string> game_name;
  std::optional<std::int32_t> device_type;
};
// The update body: a free value, keys in ascending byte order.
nlohmann::json update_configuration_body(std::string_view token, std::int64_t config_id,
                                         std::string_view config_key, std::int64_t game_id,
                                         const ConfigurationChanges& changes);
// POST /update-configuration-with-id, accepted unless the answer says "success": false.
asio::awaitable<ApiResult<void>> update_configuration(ApiClient client, std::string token,
                                                      std::int64_t config_id, std::string config_key,
                                                      std::int64_t game_id, ConfigurationChanges changes);
// POST /activate-configuration-with-id, accepted unless the answer says "success": false.
asio::awaitable<ApiResult<void>> activate_configuration(ApiClient client, std::string token,
                                                        std::int64_t config_id);
// POST /delete-configuration-with-id, accepted unless the answer says "success": false.
asio::awaitable<ApiResult<void>> delete_configuration(ApiClient client, std::string token,
                                                      std::int64_t config_id);
// POST /share-configuration-with-game, accepted unless the answer says "success": false.
asio::awaitable<ApiResult<void>> share_configuration(ApiClient client, std::string token,
                                                     std::int64_t config_id);
// POST /record-action-set-play-duration, accepted unless the answer says "success": false.
asio::awaitable<ApiResult<void>> record_play_duration(ApiClient client, std::string token,
                                                      std::string config_value, std::int64_t game_id,
                                                      std::string game_name, std::int64_t duration_sec);

}  // namespace zv::api::endpoints::actionset
