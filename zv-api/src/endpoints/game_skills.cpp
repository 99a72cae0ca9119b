#include <zv/api/endpoints/game_skills.hpp>

namespace zv::api::endpoints::game_skills {

namespace c = zv::api::client;

const j::Record<GameSkillQuota>& json_record(j::For<GameSkillQuota>) {
  using R = GameSkillQuota;
  static const j::Record<R> r{"GameSkillQuota",
                              {
                                  j::optional("allowed", &R::allowed),
                                  j::optional("limit", &R::limit),
                                  j::optional("used", &R::used),
                                  j::optional("remaining", &R::remaining),
                                  j::optional("already_counted", &R::already_counted),
                              }};
  return r;
}

const j::Record<GameSkillItem>& json_record(j::For<GameSkillItem>) {
  using R = GameSkillItem;
  static const j::Record<R> r{"GameSkillItem",
                              {
                                  j::required("skill_id", &R::skill_id),
                                  j::required("skill_key", &R::skill_key),
                                  j::optional("name", &R::name).skip_if_absent(),
                                  j::required("default_name", &R::default_name),
                                  j::optional("category", &R::category).skip_if_absent(),
                                  j::optional("category_label", &R::category_label).skip_if_absent(),
                                  j::optional("description", &R::description).skip_if_absent(),
                                  j::defaulted("aliases", &R::aliases),
                                  j::optional("sort_order", &R::sort_order).skip_if_absent(),
                                  j::optional("resolved_locale", &R::resolved_locale).skip_if_absent(),
                                  j::required("operation_id", &R::operation_id),
                                  j::required("device_type", &R::device_type),
                                  j::required("operation_kind", &R::operation_kind),
                                  j::optional("operation_kind_label", &R::operation_kind_label).skip_if_absent(),
                                  j::required("payload_schema_version", &R::payload_schema_version),
                                  j::required("operation_payload", &R::operation_payload),
                                  j::optional("summary", &R::summary).skip_if_absent(),
                                  j::defaulted("translations", &R::translations),
                              }};
  return r;
}

const j::Record<GameSkillListResponse>& json_record(j::For<GameSkillListResponse>) {
  using R = GameSkillListResponse;
  static const j::Record<R> r{"GameSkillListResponse",
                              {
                                  j::required("game_id", &R::game_id),
                                  j::required("device_type", &R::device_type),
                                  j::optional("quota", &R::quota).skip_if_absent(),
                                  j::required("requested_locale", &R::requested_locale),
                                  j::required("fallback_locale", &R::fallback_locale),
                                  j::defaulted("supported_locales", &R::supported_locales),
                                  j::defaulted("items", &R::items),
                              }};
  return r;
}

nlohmann::json list_game_skills_body(std::string_view token, std::int64_t game_id,
                                     std::int32_t device_type, const std::optional<std::string>& locale,
                                     const std::optional<std::string>& keyword,
                                     const std::optional<std::string>& category) {
  nlohmann::json body = c::token_object(token);
  body["game_id"] = game_id;
  body["device_type"] = device_type;
  const std::pair<const char*, const std::optional<std::string>*> filters[] = {
      {"locale", &locale}, {"keyword", &keyword}, {"category", &category}};
  for (const auto& [key, value] : filters)
    if (*value && !c::is_blank(**value)) body[key] = **value;
  return body;
}

asio::awaitable<client::ApiResult<GameSkillListResponse>> list_game_skills(
    client::ApiClient client, std::string token, std::int64_t game_id, std::int32_t device_type,
    std::optional<std::string> locale, std::optional<std::string> keyword,
    std::optional<std::string> category) {
  auto body = list_game_skills_body(token, game_id, device_type, locale, keyword, category);
  std::string path = "/game-skills/list";
  std::string payload = c::json_body_value(body);
  co_return co_await client.post_json_value<GameSkillListResponse>(std::move(path), std::move(payload));
}

}  // namespace zv::api::endpoints::game_skills
