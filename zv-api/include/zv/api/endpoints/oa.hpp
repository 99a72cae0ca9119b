#pragma once
// The moderators' records: games, the hot list, skill rows and the skill
// manifest, translations and configurations waiting for review; and the
// moderators' hot-game list endpoint. Absent optional members are left out when
// written, never written as null.

#include <cstdint>
#include <optional>
#include <string_view>
#include <cstddef>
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

  // Member position of a key in declaration order; nullopt for keys the record ignores.
  static std::optional<std::size_t> field_from_str(std::string_view key);
};

// A game of the catalogue as the moderator endpoints give it. Its Chinese name
// is spelled `chineseName` only; `chinese_name` is an ignored key here.
struct OaGame {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> chineseName;
  std::optional<std::string> cover;
  std::optional<std::string> cover_backup_url;
  std::optional<std::string> website;
  std::optional<nlohmann::json> genres;
  std::optional<nlohmann::json> platforms;
  std::optional<std::string> category;
  std::optional<std::string> web_url;
  std::optional<std::string> download_url;
  std::optional<nlohmann::json> is_visible;
  std::optional<std::string> summary;
  std::optional<std::int64_t> release_timestamp;
  bool operator==(const OaGame&) const = default;

  static std::optional<std::size_t> field_from_str(std::string_view key);
};

// One entry of a hot-game ordering file.
struct HotGameSyncItem {
  std::int64_t hot_id = 0;
  std::int64_t sort_order = 0;
  bool is_visible = false;
  bool operator==(const HotGameSyncItem&) const = default;
};

// A stored translation of a game's texts.
struct GameTranslationRow {
  std::int64_t game_id = 0;
  std::string locale;
  std::optional<std::string> name;
  std::optional<std::string> summary;
  std::optional<nlohmann::json> genres_display;
  bool operator==(const GameTranslationRow&) const = default;
};

// A translation to be saved; the same members and rules as the stored row.
struct GameTranslationInput {
  std::int64_t game_id = 0;
  std::string locale;
  std::optional<std::string> name;
  std::optional<std::string> summary;
  std::optional<nlohmann::json> genres_display;
  bool operator==(const GameTranslationInput&) const = default;
};

// A user's configuration waiting for review.
struct PendingConfiguration {
  std::int64_t id = 0;
  std::string config_key;
  std::optional<std::string> introduction;
  std::optional<std::string> url;
  std::optional<std::int64_t> user_id;
  std::optional<std::string> user_name;
  std::optional<std::int64_t> game_id;
  std::optional<std::string> game_name;
  std::optional<std::string> english_name;
  std::optional<std::string> chinese_name;
  std::optional<std::string> config_value;
  bool operator==(const PendingConfiguration&) const = default;

  static std::optional<std::size_t> field_from_str(std::string_view key);
};

// One skill with one of its operations, as the skill listing gives it. The two
// visibility members keep whatever value the cloud sent (a boolean or a number).
struct GameSkillRow {
  std::int64_t skill_id = 0;
  std::optional<std::int64_t> game_id;
  std::optional<std::string> game_name;
  std::optional<std::string> chinese_name;
  std::string skill_key;
  std::string default_name;
  std::optional<std::string> category;
  std::optional<std::string> description;
  std::vector<std::string> aliases;  // missing: empty; always written
  std::optional<std::int64_t> sort_order;
  std::optional<nlohmann::json> skill_visible;
  std::optional<std::int64_t> operation_id;
  std::optional<std::int32_t> device_type;
  std::optional<std::string> operation_kind;
  std::optional<std::int32_t> payload_schema_version;
  std::optional<nlohmann::json> operation_payload;
  std::optional<std::string> summary;
  std::optional<nlohmann::json> operation_visible;
  bool operator==(const GameSkillRow&) const = default;

  static std::optional<std::size_t> field_from_str(std::string_view key);
};

struct GameSkillOperation {
  std::int32_t device_type = 0;
  std::string operation_kind;
  std::int32_t payload_schema_version = 1;  // missing: 1
  nlohmann::json operation_payload;          // required; a null stays null
  std::optional<std::string> summary;
  std::optional<bool> is_visible;
  bool operator==(const GameSkillOperation&) const = default;

  nlohmann::json to_value() const;
};

struct GameSkillTranslation {
  std::string locale;
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> aliases;  // missing: empty; left out when empty
  bool operator==(const GameSkillTranslation&) const = default;

  nlohmann::json to_value() const;
};

// One skill of a manifest file, as sent to the bulk upsert.
struct GameSkillBulkItem {
  std::int64_t game_id = 0;
  std::string skill_key;
  std::string default_name;
  std::optional<std::string> category;
  std::optional<std::string> description;
  std::vector<std::string> aliases;
  std::vector<GameSkillOperation> operations;
  std::vector<GameSkillTranslation> translations;
  std::optional<std::int64_t> sort_order;
  std::optional<bool> is_visible;
  std::optional<std::string> status;
  bool operator==(const GameSkillBulkItem&) const = default;

  static std::optional<std::size_t> field_from_str(std::string_view key);
  // An object value (keys in byte order); absent members and empty lists left out.
  nlohmann::json to_value() const;
};

// The game fields a moderator sends to create or change a game; never read.
struct OaGameInput {
  std::optional<std::string> name;
  std::optional<std::string> chineseName;
  std::optional<std::string> cover;
  std::optional<std::string> cover_backup_url;
  std::optional<std::string> website;
  std::optional<std::string> category;
  std::optional<std::string> web_url;
  std::optional<std::string> download_url;
  std::optional<bool> is_visible;
  std::optional<std::string> summary;
  std::optional<std::vector<std::string>> genres;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::int64_t> release_timestamp;
  bool operator==(const OaGameInput&) const = default;

  bool empty() const { return *this == OaGameInput{}; }
  // An object value (keys in byte order) without the absent members.
  nlohmann::json to_json_value() const;
};

// A game-skill manifest file. Both members may be left out; `items` given as
// null is refused.
struct GameSkillManifest {
  std::vector<GameSkillBulkItem> items;
  std::optional<nlohmann::json> source_games;
  bool operator==(const GameSkillManifest&) const = default;
};

namespace j = zv::core::json;
const j::Record<OaGameInput>& json_record(j::For<OaGameInput>);
const j::Record<GameSkillManifest>& json_record(j::For<GameSkillManifest>);
const j::Record<HotGame>& json_record(j::For<HotGame>);
const j::Record<OaGame>& json_record(j::For<OaGame>);
const j::Record<HotGameSyncItem>& json_record(j::For<HotGameSyncItem>);
const j::Record<GameTranslationRow>& json_record(j::For<GameTranslationRow>);
const j::Record<GameTranslationInput>& json_record(j::For<GameTranslationInput>);
const j::Record<PendingConfiguration>& json_record(j::For<PendingConfiguration>);
const j::Record<GameSkillRow>& json_record(j::For<GameSkillRow>);
const j::Record<GameSkillOperation>& json_record(j::For<GameSkillOperation>);
const j::Record<GameSkillTranslation>& json_record(j::For<GameSkillTranslation>);
const j::Record<GameSkillBulkItem>& json_record(j::For<GameSkillBulkItem>);

// POST /oa-list-hot-games with the body {"token": ...}.
asio::awaitable<client::ApiResult<std::vector<HotGame>>> list_hot_games(client::ApiClient client,
                                                                        std::string token);

}  // namespace zv::api::endpoints::oa
