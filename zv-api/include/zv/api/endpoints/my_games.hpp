#pragma once
// The account's personal game list: list, add, remove, bind an action set,
// and fill the list from the user's action sets.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <zv/api/client.hpp>
#include <zv/api/endpoints/ondrel_binding.hpp>
#include <zv/core/json_record.hpp>

namespace zv::api::endpoints::my_games {

using ondrel_binding::SuccessResponse;

// Absent optional members are written as null; `genres` only when not null.
struct MyGameItem {
  std::int64_t my_id = 0;
  std::int64_t game_id = 0;
  std::optional<std::int64_t> config_id;
  std::optional<std::string> added_via;
  std::string name;
  std::optional<std::string> chinese_name;
  std::optional<std::string> cover;
  nlohmann::json genres;  // missing or null: null
  std::optional<std::string> category;
  std::optional<std::string> web_url;
  std::optional<std::string> download_url;
  bool operator==(const MyGameItem&) const = default;
};

struct MyGameAddResponse {
  std::int64_t my_id = 0;
  std::optional<std::int64_t> config_id;  // written null when absent
  std::optional<bool> already_exists;     // left out when absent
  bool operator==(const MyGameAddResponse&) const = default;
};

struct SyncGameItem {
  std::int64_t game_id = 0;
  std::string game_name;
  std::int64_t config_id = 0;
  std::string config_key;
  std::optional<std::int64_t> my_id;               // left out when absent
  std::optional<std::int64_t> existing_config_id;  // left out when absent
  std::optional<bool> already_exists;              // left out when absent
  bool operator==(const SyncGameItem&) const = default;
};

struct SkippedActionSet {
  std::int64_t config_id = 0;
  std::string config_key;
  std::optional<std::int64_t> game_id;
  std::optional<std::string> game_name;
  bool operator==(const SkippedActionSet&) const = default;
};

struct SyncError {
  std::int64_t game_id = 0;
  std::int64_t config_id = 0;
  std::string message;
  bool operator==(const SyncError&) const = default;
};

// Callers go by the counters, which need not equal the list lengths.
struct SyncFromActionSetsResponse {
  bool dry_run = false;
  std::uint64_t total_actionsets = 0;
  std::uint64_t skipped_actionsets_without_game_id = 0;
  std::uint64_t candidate_games = 0;
  std::uint64_t eligible_games = 0;
  std::uint64_t to_add_games = 0;
  std::uint64_t already_collected_games = 0;
  std::uint64_t skipped_no_link_games = 0;
  std::uint64_t added_games = 0;
  std::vector<SyncGameItem> to_add;
  std::vector<SyncGameItem> already_collected;
  std::vector<SyncGameItem> skipped_no_link;
  std::vector<SkippedActionSet> skipped_without_game_id;
  std::vector<SyncGameItem> added;
  std::vector<SyncError> errors;
  bool operator==(const SyncFromActionSetsResponse&) const = default;
};

struct TokenGameRequest {
  std::string token;
  std::int64_t game_id = 0;
};
// `config_id` is always written: null clears the binding.
struct TokenGameConfigRequest {
  std::string token;
  std::int64_t game_id = 0;
  std::optional<std::int64_t> config_id;
};
struct TokenDryRunRequest {
  std::string token;
  bool dry_run = false;
};

namespace j = zv::core::json;
const j::Record<MyGameItem>& json_record(j::For<MyGameItem>);
const j::Record<MyGameAddResponse>& json_record(j::For<MyGameAddResponse>);
const j::Record<SyncGameItem>& json_record(j::For<SyncGameItem>);
const j::Record<SkippedActionSet>& json_record(j::For<SkippedActionSet>);
const j::Record<SyncError>& json_record(j::For<SyncError>);
const j::Record<SyncFromActionSetsResponse>& json_record(j::For<SyncFromActionSetsResponse>);
const j::Record<TokenGameRequest>& json_record(j::For<TokenGameRequest>);
const j::Record<TokenGameConfigRequest>& json_record(j::For<TokenGameConfigRequest>);
const j::Record<TokenDryRunRequest>& json_record(j::For<TokenDryRunRequest>);

using client::ApiClient;
using client::ApiResult;

// POST /my-games/list: the whole list, in the service's order.
asio::awaitable<ApiResult<std::vector<MyGameItem>>> list_my_games(ApiClient client, std::string token);
// POST /my-games/add. `added_via` is sent untrimmed, and left out when absent or blank.
asio::awaitable<ApiResult<MyGameAddResponse>> add_my_game(ApiClient client, std::string token,
                                                          std::int64_t game_id,
                                                          std::optional<std::string> added_via);
// POST /my-games/remove; an answer with "success": false is an error.
asio::awaitable<ApiResult<SuccessResponse>> remove_my_game(ApiClient client, std::string token,
                                                           std::int64_t game_id);
// POST /my-games/update-action; no action set id clears the binding. An answer with
// "success": false is an error.
asio::awaitable<ApiResult<SuccessResponse>> update_action(ApiClient client, std::string token,
                                                          std::int64_t game_id,
                                                          std::optional<std::int64_t> config_id);
// POST /my-games/sync-from-actionsets.
asio::awaitable<ApiResult<SyncFromActionSetsResponse>> sync_from_actionsets(ApiClient client,
                                                                            std::string token, bool dry_run);

}  // namespace zv::api::endpoints::my_games
