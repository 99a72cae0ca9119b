#pragma once
// The official skills of one game for one device type, with the caller's daily
// quota of public skill queries.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <zv/api/client.hpp>
#include <zv/core/json_record.hpp>

namespace zv::api::endpoints::game_skills {

// Counted in games. Every member is written, null when absent.
struct GameSkillQuota {
  std::optional<bool> allowed;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> used;
  std::optional<std::int64_t> remaining;
  std::optional<bool> already_counted;
  bool operator==(const GameSkillQuota&) const = default;
};

// One skill paired with one of its operations. Absent optional members are
// left out when written; lists are written as [] when empty.
struct GameSkillItem {
  std::int64_t skill_id = 0;
  std::string skill_key;
  std::optional<std::string> name;
  std::string default_name;
  std::optional<std::string> category;
  std::optional<std::string> category_label;
  std::optional<std::string> description;
  std::vector<std::string> aliases;
  std::optional<std::int64_t> sort_order;  // carried, never used to sort
  std::optional<std::string> resolved_locale;
  std::int64_t operation_id = 0;
  std::int32_t device_type = 0;
  std::string operation_kind;
  std::optional<std::string> operation_kind_label;
  std::int32_t payload_schema_version = 0;
  nlohmann::json operation_payload;  // required; null is a value
  std::optional<std::string> summary;
  std::vector<nlohmann::json> translations;
  bool operator==(const GameSkillItem&) const = default;
};

struct GameSkillListResponse {
  std::int64_t game_id = 0;
  std::int32_t device_type = 0;
  std::optional<GameSkillQuota> quota;  // left out when absent
  std::string requested_locale;
  std::string fallback_locale;
  std::vector<std::string> supported_locales;
  std::vector<GameSkillItem> items;  // in the service's order
  bool operator==(const GameSkillListResponse&) const = default;
};

namespace j = zv::core::json;
const j::Record<GameSkillQuota>& json_record(j::For<GameSkillQuota>);
const j::Record<GameSkillItem>& json_record(j::For<GameSkillItem>);
const j::Record<GameSkillListResponse>& json_record(j::For<GameSkillListResponse>);

// The body of /game-skills/list: token, game_id and device_type, plus locale,
// keyword and category each when present and not blank (sent untrimmed). A
// free value, so its keys go out in ascending byte order.
nlohmann::json list_game_skills_body(std::string_view token, std::int64_t game_id,
                                     std::int32_t device_type, const std::optional<std::string>& locale,
                                     const std::optional<std::string>& keyword,
                                     const std::optional<std::string>& category);

// POST /game-skills/list. No argument is checked here; the callers check the
// game id and device type. Status 429 is the daily public query limit.
asio::awaitable<client::ApiResult<GameSkillListResponse>> list_game_skills(
    client::ApiClient client, std::string token, std::int64_t game_id, std::int32_t device_type,
    std::optional<std::string> locale, std::optional<std::string> keyword,
    std::optional<std::string> category);

}  // namespace zv::api::endpoints::game_skills
