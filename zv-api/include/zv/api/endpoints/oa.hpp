#pragma once
// The moderators' endpoints that the catalogue family carries: their form of
// the hot-game list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <zv/api/client.hpp>
#include <zv/core/json_record.hpp>

namespace zv::api::endpoints::oa {

// One entry of the moderators' hot list (14 members). Distinct from the public
// list form: it adds `cover_backup_url` and `is_visible` and has no `genres`.
struct HotGame {
  std::int64_t hot_id = 0;
  std::int64_t game_id = 0;
  std::optional<std::string> name;
  std::optional<std::string> chinese_name;
  std::optional<std::string> cover;
  std::optional<std::string> cover_backup_url;
  std::optional<std::string> category;
  std::optional<std::string> web_url;
  std::optional<std::string> download_url;
  std::optional<std::string> description;
  std::optional<std::int64_t> default_config_id;
  std::optional<std::int64_t> collect_count;
  std::optional<std::int64_t> sort_order;
  std::optional<nlohmann::json> is_visible;  // any JSON value; null is absent
  bool operator==(const HotGame&) const = default;
};

namespace j = zv::core::json;
const j::Record<HotGame>& json_record(j::For<HotGame>);

// POST /oa-list-hot-games with the body {"token": ...}.
asio::awaitable<client::ApiResult<std::vector<HotGame>>> list_hot_games(client::ApiClient client,
                                                                        std::string token);

}  // namespace zv::api::endpoints::oa
