#pragma once
// The community: action sets that users shared and the service publishes. Pages
// are numbered from 1 by the callers; the operations send what they are given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/api/client.hpp>
#include <zv/api/endpoints/games.hpp>
#include <zv/api/types.hpp>
#include <zv/core/json_record.hpp>

namespace zv::api::endpoints::community {

// One shared action set (15 members). Written in member order: `url`,
// `user_name` and `config_value` left out when absent; `game_name`,
// `english_name`, `chinese_name` and `cover` written as null when absent.
struct SharedActionSet {
  std::int64_t id = 0;
  std::string config_key;
  std::string introduction;
  std::optional<std::string> url;
  std::int64_t user_id = 0;
  std::optional<std::string> user_name;
  std::int64_t download_count = 0;
  std::int64_t likes_count = 0;
  std::int64_t game_id = 0;  // 0 in older records
  std::optional<std::string> game_name;
  std::int32_t device_type = 0;  // lenient reader; 0 when missing
  std::optional<std::string> english_name;
  std::optional<std::string> chinese_name;
  std::optional<std::string> cover;
  std::optional<std::string> config_value;
  bool operator==(const SharedActionSet&) const = default;
};

struct LikeStateResponse {
  bool likeState = false;
  bool operator==(const LikeStateResponse&) const = default;
};

struct CommunityPageRequest {
  std::string token;
  std::uint32_t page = 0;
  std::uint32_t pageSize = 0;
};
struct SharedConfigRequest {
  std::string token;
  std::int64_t config_id = 0;
};
struct LikeStateRequest {
  std::string token;
  std::int64_t shared_config_id = 0;
};
struct LikeActionSetRequest {
  std::string token;
  std::int64_t shared_config_id = 0;
  bool like = false;
};

namespace j = zv::core::json;
const j::Record<SharedActionSet>& json_record(j::For<SharedActionSet>);
const j::Record<LikeStateResponse>& json_record(j::For<LikeStateResponse>);
const j::Record<CommunityPageRequest>& json_record(j::For<CommunityPageRequest>);
const j::Record<SharedConfigRequest>& json_record(j::For<SharedConfigRequest>);
const j::Record<LikeStateRequest>& json_record(j::For<LikeStateRequest>);
const j::Record<LikeActionSetRequest>& json_record(j::For<LikeActionSetRequest>);

using client::ApiClient;
using client::ApiResult;

// POST /shared-configuration-pager.
asio::awaitable<ApiResult<types::PagedResult<SharedActionSet>>> get_shared_configuration_page(
    ApiClient client, std::string token, std::uint32_t page, std::uint32_t page_size);
// POST /shared-game-pager.
asio::awaitable<ApiResult<types::PagedResult<games::Game>>> get_shared_game_page(ApiClient client,
                                                                                 std::string token,
                                                                                 std::uint32_t page,
                                                                                 std::uint32_t page_size);
// The body of /shared-configuration-for-game: game_id, game_name (only when
// present and not blank, untrimmed) and token, in that (byte) order.
nlohmann::json shared_configurations_for_game_body(std::string_view token, std::int64_t game_id,
                                                   const std::optional<std::string>& game_name);
// POST /shared-configuration-for-game: every shared action set of one game. The
// name is the fallback for older records whose game id is 0.
asio::awaitable<ApiResult<std::vector<SharedActionSet>>> list_shared_configurations_for_game(
    ApiClient client, std::string token, std::int64_t game_id, std::optional<std::string> game_name);
// POST /shared-configuration-by-id.
asio::awaitable<ApiResult<SharedActionSet>> get_shared_configuration(ApiClient client, std::string token,
                                                                     std::int64_t id);
// POST /like-state.
asio::awaitable<ApiResult<LikeStateResponse>> get_like_state(ApiClient client, std::string token,
                                                             std::int64_t id);
// POST /like-action-set; the answer must be JSON and not say "success": false.
asio::awaitable<ApiResult<void>> like_action_set(ApiClient client, std::string token, std::int64_t id,
                                                 bool like);
// POST /increment-download-count; the answer must be JSON and not say "success": false.
asio::awaitable<ApiResult<void>> increment_download_count(ApiClient client, std::string token,
                                                          std::int64_t id);

}  // namespace zv::api::endpoints::community
