#include <zv/api/endpoints/oa.hpp>

#include <nlohmann/json.hpp>

namespace zv::api::endpoints::oa {

namespace c = zv::api::client;

namespace {

// Empty lists are left out of request bodies.
constexpr auto empty_list = [](const auto& list) { return list.empty(); };

// The value tree of a record; writing cannot fail (no member is a path).
template <class T>
nlohmann::json record_value(const T& record) {
  auto value = j::to_value(record);
  return value ? std::move(*value) : nlohmann::json::object();
}

}  // namespace

const j::Record<HotGame>& json_record(j::For<HotGame>) {
  using R = HotGame;
  static const j::Record<R> r{"HotGame",
                              {
                                  j::required("hot_id", &R::hot_id),
                                  j::required("game_id", &R::game_id),
                                  j::optional("name", &R::name).skip_if_absent(),
                                  j::optional("chinese_name", &R::chinese_name).skip_if_absent(),
                                  j::optional("cover", &R::cover).skip_if_absent(),
                                  j::optional("cover_backup_url", &R::cover_backup_url).skip_if_absent(),
                                  j::optional("category", &R::category).skip_if_absent(),
                                  j::optional("web_url", &R::web_url).skip_if_absent(),
                                  j::optional("download_url", &R::download_url).skip_if_absent(),
                                  j::optional("description", &R::description).skip_if_absent(),
                                  j::optional("default_config_id", &R::default_config_id).skip_if_absent(),
                                  j::optional("collect_count", &R::collect_count).skip_if_absent(),
                                  j::optional("sort_order", &R::sort_order).skip_if_absent(),
                                  j::optional("is_visible", &R::is_visible).skip_if_absent(),
                              }};
  return r;
}

std::optional<std::size_t> HotGame::field_from_str(std::string_view key) {
  return json_record(j::For<HotGame>{}).field_index(key);
}

const j::Record<OaGame>& json_record(j::For<OaGame>) {
  using R = OaGame;
  static const j::Record<R> r{"OaGame",
                              {
                                  j::required("id", &R::id),
                                  j::required("name", &R::name),
                                  j::optional("chineseName", &R::chineseName).skip_if_absent(),
                                  j::optional("cover", &R::cover).skip_if_absent(),
                                  j::optional("cover_backup_url", &R::cover_backup_url).skip_if_absent(),
                                  j::optional("website", &R::website).skip_if_absent(),
                                  j::optional("genres", &R::genres).skip_if_absent(),
                                  j::optional("platforms", &R::platforms).skip_if_absent(),
                                  j::optional("category", &R::category).skip_if_absent(),
                                  j::optional("web_url", &R::web_url).skip_if_absent(),
                                  j::optional("download_url", &R::download_url).skip_if_absent(),
                                  j::optional("is_visible", &R::is_visible).skip_if_absent(),
                                  j::optional("summary", &R::summary).skip_if_absent(),
                                  j::optional("release_timestamp", &R::release_timestamp).skip_if_absent(),
                              }};
  return r;
}

std::optional<std::size_t> OaGame::field_from_str(std::string_view key) {
  return json_record(j::For<OaGame>{}).field_index(key);
}

const j::Record<HotGameSyncItem>& json_record(j::For<HotGameSyncItem>) {
  using R = HotGameSyncItem;
  static const j::Record<R> r{"HotGameSyncItem",
                              {
                                  j::required("hot_id", &R::hot_id),
                                  j::required("sort_order", &R::sort_order),
                                  j::required("is_visible", &R::is_visible),
                              }};
  return r;
}

namespace {

template <class R>
j::Record<R> translation_record(const char* name) {
  return j::Record<R>{name,
                      {
                          j::required("game_id", &R::game_id),
                          j::required("locale", &R::locale),
                          j::optional("name", &R::name).skip_if_absent(),
                          j::optional("summary", &R::summary).skip_if_absent(),
                          j::optional("genres_display", &R::genres_display).skip_if_absent(),
                      }};
}

}  // namespace

const j::Record<GameTranslationRow>& json_record(j::For<GameTranslationRow>) {
  static const auto r = translation_record<GameTranslationRow>("GameTranslationRow");
  return r;
}

const j::Record<GameTranslationInput>& json_record(j::For<GameTranslationInput>) {
  static const auto r = translation_record<GameTranslationInput>("GameTranslationInput");
  return r;
}

const j::Record<PendingConfiguration>& json_record(j::For<PendingConfiguration>) {
  using R = PendingConfiguration;
  static const j::Record<R> r{"PendingConfiguration",
                              {
                                  j::required("id", &R::id),
                                  j::required("config_key", &R::config_key),
                                  j::optional("introduction", &R::introduction).skip_if_absent(),
                                  j::optional("url", &R::url).skip_if_absent(),
                                  j::optional("user_id", &R::user_id).skip_if_absent(),
                                  j::optional("user_name", &R::user_name).skip_if_absent(),
                                  j::optional("game_id", &R::game_id).skip_if_absent(),
                                  j::optional("game_name", &R::game_name).skip_if_absent(),
                                  j::optional("english_name", &R::english_name).skip_if_absent(),
                                  j::optional("chinese_name", &R::chinese_name).skip_if_absent(),
                                  j::optional("config_value", &R::config_value).skip_if_absent(),
                              }};
  return r;
}

std::optional<std::size_t> PendingConfiguration::field_from_str(std::string_view key) {
  return json_record(j::For<PendingConfiguration>{}).field_index(key);
}

const j::Record<GameSkillRow>& json_record(j::For<GameSkillRow>) {
  using R = GameSkillRow;
  static const j::Record<R> r{"GameSkillRow",
                              {
                                  j::required("skill_id", &R::skill_id),
                                  j::optional("game_id", &R::game_id).skip_if_absent(),
                                  j::optional("game_name", &R::game_name).skip_if_absent(),
                                  j::optional("chinese_name", &R::chinese_name).skip_if_absent(),
                                  j::required("skill_key", &R::skill_key),
                                  j::required("default_name", &R::default_name),
                                  j::optional("category", &R::category).skip_if_absent(),
                                  j::optional("description", &R::description).skip_if_absent(),
                                  j::defaulted("aliases", &R::aliases),
                                  j::optional("sort_order", &R::sort_order).skip_if_absent(),
                                  j::optional("skill_visible", &R::skill_visible).skip_if_absent(),
                                  j::optional("operation_id", &R::operation_id).skip_if_absent(),
                                  j::optional("device_type", &R::device_type).skip_if_absent(),
                                  j::optional("operation_kind", &R::operation_kind).skip_if_absent(),
                                  j::optional("payload_schema_version", &R::payload_schema_version)
                                      .skip_if_absent(),
                                  j::optional("operation_payload", &R::operation_payload).skip_if_absent(),
                                  j::optional("summary", &R::summary).skip_if_absent(),
                                  j::optional("operation_visible", &R::operation_visible).skip_if_absent(),
                              }};
  return r;
}

std::optional<std::size_t> GameSkillRow::field_from_str(std::string_view key) {
  return json_record(j::For<GameSkillRow>{}).field_index(key);
}

const j::Record<GameSkillOperation>& json_record(j::For<GameSkillOperation>) {
  using R = GameSkillOperation;
  static const j::Record<R> r{"GameSkillOperation",
                              {
                                  j::required("device_type", &R::device_type),
                                  j::required("operation_kind", &R::operation_kind),
                                  j::defaulted("payload_schema_version", &R::payload_schema_version),
                                  j::required("operation_payload", &R::operation_payload),
                                  j::optional("summary", &R::summary).skip_if_absent(),
                                  j::optional("is_visible", &R::is_visible).skip_if_absent(),
                              }};
  return r;
}

nlohmann::json GameSkillOperation::to_value() const { return record_value(*this); }

const j::Record<GameSkillTranslation>& json_record(j::For<GameSkillTranslation>) {
  using R = GameSkillTranslation;
  static const j::Record<R> r{"GameSkillTranslation",
                              {
                                  j::required("locale", &R::locale),
                                  j::required("name", &R::name),
                                  j::optional("description", &R::description).skip_if_absent(),
                                  j::defaulted("aliases", &R::aliases).skip_if(empty_list),
                              }};
  return r;
}

nlohmann::json GameSkillTranslation::to_value() const { return record_value(*this); }

const j::Record<GameSkillBulkItem>& json_record(j::For<GameSkillBulkItem>) {
  using R = GameSkillBulkItem;
  static const j::Record<R> r{"GameSkillBulkItem",
                              {
                                  j::required("game_id", &R::game_id),
                                  j::required("skill_key", &R::skill_key),
                                  j::required("default_name", &R::default_name),
                                  j::optional("category", &R::category).skip_if_absent(),
                                  j::optional("description", &R::description).skip_if_absent(),
                                  j::defaulted("aliases", &R::aliases).skip_if(empty_list),
                                  j::defaulted("operations", &R::operations).skip_if(empty_list),
                                  j::defaulted("translations", &R::translations).skip_if(empty_list),
                                  j::optional("sort_order", &R::sort_order).skip_if_absent(),
                                  j::optional("is_visible", &R::is_visible).skip_if_absent(),
                                  j::optional("status", &R::status).skip_if_absent(),
                              }};
  return r;
}

std::optional<std::size_t> GameSkillBulkItem::field_from_str(std::string_view key) {
  return json_record(j::For<GameSkillBulkItem>{}).field_index(key);
}

nlohmann::json GameSkillBulkItem::to_value() const { return record_value(*this); }

const j::Record<OaGameInput>& json_record(j::For<OaGameInput>) {
  using R = OaGameInput;
  static const j::Record<R> r{"OaGameInput",
                              {
                                  j::optional("name", &R::name).skip_if_absent(),
                                  j::optional("chineseName", &R::chineseName).skip_if_absent(),
                                  j::optional("cover", &R::cover).skip_if_absent(),
                                  j::optional("cover_backup_url", &R::cover_backup_url).skip_if_absent(),
                                  j::optional("website", &R::website).skip_if_absent(),
                                  j::optional("category", &R::category).skip_if_absent(),
                                  j::optional("web_url", &R::web_url).skip_if_absent(),
                                  j::optional("download_url", &R::download_url).skip_if_absent(),
                                  j::optional("is_visible", &R::is_visible).skip_if_absent(),
                                  j::optional("summary", &R::summary).skip_if_absent(),
                                  j::optional("genres", &R::genres).skip_if_absent(),
                                  j::optional("platforms", &R::platforms).skip_if_absent(),
                                  j::optional("release_timestamp", &R::release_timestamp).skip_if_absent(),
                              }};
  return r;
}

nlohmann::json OaGameInput::to_json_value() const { return record_value(*this); }

const j::Record<GameSkillManifest>& json_record(j::For<GameSkillManifest>) {
  using R = GameSkillManifest;
  static const j::Record<R> r{"GameSkillManifest",
                              {
                                  j::defaulted("items", &R::items),
                                  j::defaulted("source_games", &R::source_games),
                              }};
  return r;
}

asio::awaitable<client::ApiResult<std::vector<HotGame>>> list_hot_games(client::ApiClient client,
                                                                        std::string token) {
  std::string path = "/oa-list-hot-games";
  std::string payload = c::json_body_value(c::token_object(token));
  co_return co_await client.post_json_value<std::vector<HotGame>>(std::move(path), std::move(payload));
}

}  // namespace zv::api::endpoints::oa
