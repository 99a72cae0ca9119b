#pragma once
// Game catalogue endpoints: keyword searches, one game's details and videos,
// and the public hot list. Every integer is i64; unlisted keys are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <zv/api/client.hpp>
#include <zv/api/types.hpp>
#include <zv/core/json_record.hpp>

namespace zv::api::endpoints::games {

// One game as the searches and the shared-game pager return it. `chineseName`
// and `chinese_name` are separate members; a consumer showing one Chinese name
// prefers `chineseName`. Absent members are left out when written.
struct Game {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> chineseName;
  std::optional<std::string> chinese_name;
  std::optional<std::string> cover;
  std::optional<nlohmann::json> genres;  // null reads as absent
  std::optional<std::string> website;
  std::optional<std::string> category;
  std::optional<std::string> web_url;
  std::optional<std::string> download_url;
  std::optional<std::int64_t> max_download_count;
  bool operator==(const Game&) const = default;
};

// The answer of /game-info. Knows only `chineseName`.
struct GameInfo {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> chineseName;
  nlohmann::json translations;  // missing or null: null; written only when not null
  bool operator==(const GameInfo&) const = default;
};

struct GameVideo {
  std::int64_t id = 0;
  std::int64_t game_id = 0;
  std::string title;
  std::string cover;
  std::string video;
  std::int64_t heat = 0;
  bool operator==(const GameVideo&) const = default;
};

// One entry of the public hot list. Absent optional texts and numbers are
// written as null; `genres` only when not null.
struct HotGame {
  std::int64_t hot_id = 0;
  std::int64_t game_id = 0;
  std::string name;
  std::optional<std::string> chinese_name;
  std::optional<std::string> cover;
  nlohmann::json genres;
  std::optional<std::string> category;
  std::optional<std::string> web_url;
  std::optional<std::string> download_url;
  std::optional<std::string> description;
  std::optional<std::int64_t> default_config_id;
  std::optional<std::int64_t> collect_count;
  std::optional<std::int64_t> sort_order;
  bool operator==(const HotGame&) const = default;
};

struct GameInfoRequest {
  std::string token;
  std::int64_t gameID = 0;
};
struct TokenKeywordRequest {
  std::string token;
  std::string keyword;
};

namespace j = zv::core::json;
const j::Record<Game>& json_record(j::For<Game>);
const j::Record<GameInfo>& json_record(j::For<GameInfo>);
const j::Record<GameVideo>& json_record(j::For<GameVideo>);
const j::Record<HotGame>& json_record(j::For<HotGame>);
const j::Record<GameInfoRequest>& json_record(j::For<GameInfoRequest>);
const j::Record<TokenKeywordRequest>& json_record(j::For<TokenKeywordRequest>);

using client::ApiClient;
using client::ApiResult;

// POST /query-game: the visible catalogue games matching the keyword (sent as given).
asio::awaitable<ApiResult<std::vector<Game>>> query_game(ApiClient client, std::string token,
                                                         std::string keyword);
// POST /query-shared-game: the games that have community action sets.
asio::awaitable<ApiResult<std::vector<Game>>> query_shared_game(ApiClient client, std::string token,
                                                                std::string keyword);
// POST /game-info.
asio::awaitable<ApiResult<GameInfo>> get_game_info(ApiClient client, std::string token,
                                                   std::int64_t game_id);
// POST /game-videos.
asio::awaitable<ApiResult<std::vector<GameVideo>>> list_game_videos(ApiClient client, std::string token,
                                                                    std::int64_t game_id);
// POST /hot-games/list.
asio::awaitable<ApiResult<std::vector<HotGame>>> list_hot_games(ApiClient client, std::string token);

}  // namespace zv::api::endpoints::games
