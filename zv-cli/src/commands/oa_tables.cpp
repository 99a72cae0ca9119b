#include <zv/cli/commands/oa_tables.hpp>

#include <nlohmann/json.hpp>

#include <zv/cli/game_skills/commands.hpp>
#include <zv/api/client.hpp>

namespace zv::cli::commands::oa {

namespace out = zv::cli::output;

namespace {

std::string or_empty(const std::optional<std::string>& v) { return v.value_or(""); }
std::string or_empty(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : ""; }

std::string compact(const nlohmann::json& value) { return zv::api::client::write_json_value(value); }

}  // namespace

std::string json_value_cell_text(const std::optional<nlohmann::json>& value) {
  if (!value) return "-";
  const auto& v = *value;
  if (v.is_boolean()) return v.get<bool>() ? "Yes" : "No";
  if (v.is_number_integer()) {
    // Both integer kinds of the value tree: 1 and 0 are the cloud's booleans.
    if (v.is_number_unsigned() ? v.get<std::uint64_t>() == 1 : v.get<std::int64_t>() == 1) return "Yes";
    if (v.is_number_unsigned() ? v.get<std::uint64_t>() == 0 : v.get<std::int64_t>() == 0) return "No";
  }
  return compact(v);
}

std::vector<out::Row> oa_game_rows(const std::vector<api_oa::OaGame>& games) {
  std::vector<out::Row> rows;
  rows.reserve(games.size());
  for (const auto& g : games) {
    rows.push_back({std::to_string(g.id), g.name, or_empty(g.chineseName), or_empty(g.category),
                    json_value_cell_text(g.is_visible)});
  }
  return rows;
}

std::vector<out::Row> oa_hot_game_rows(const std::vector<api_oa::HotGame>& games) {
  std::vector<out::Row> rows;
  rows.reserve(games.size());
  for (const auto& g : games) {
    rows.push_back({std::to_string(g.hot_id), std::to_string(g.game_id), g.name.value_or("-"),
                    or_empty(g.chinese_name), or_empty(g.sort_order), json_value_cell_text(g.is_visible),
                    or_empty(g.default_config_id)});
  }
  return rows;
}

std::vector<out::Row> game_skill_row_rows(const std::vector<api_oa::GameSkillRow>& skill_rows) {
  std::vector<out::Row> rows;
  rows.reserve(skill_rows.size());
  for (const auto& r : skill_rows) {
    std::string device = r.device_type ? std::string(game_skills::device_label(*r.device_type)) : "";
    rows.push_back({std::to_string(r.skill_id), or_empty(r.game_id), or_empty(r.game_name), r.skill_key,
                    r.default_name, or_empty(r.category), std::move(device), or_empty(r.operation_kind),
                    or_empty(r.summary), json_value_cell_text(r.skill_visible),
                    json_value_cell_text(r.operation_visible)});
  }
  return rows;
}

std::vector<out::Row> translation_rows(const std::vector<api_oa::GameTranslationRow>& translations) {
  std::vector<out::Row> rows;
  rows.reserve(translations.size());
  for (const auto& t : translations) {
    rows.push_back({std::to_string(t.game_id), t.locale, or_empty(t.name), or_empty(t.summary),
                    t.genres_display ? compact(*t.genres_display) : ""});
  }
  return rows;
}

std::vector<out::Row> pending_rows(const std::vector<api_oa::PendingConfiguration>& configs) {
  std::vector<out::Row> rows;
  rows.reserve(configs.size());
  for (const auto& c : configs) {
    rows.push_back({std::to_string(c.id), c.config_key, c.game_name.value_or("-"), c.user_name.value_or("-")});
  }
  return rows;
}

std::vector<api_oa::GameSkillBulkItem> ready_subset(const std::vector<api_oa::GameSkillBulkItem>& items) {
  std::vector<api_oa::GameSkillBulkItem> ready;
  for (const auto& item : items) {
    if (!item.status || *item.status == "ready") ready.push_back(item);
  }
  return ready;
}

}  // namespace zv::cli::commands::oa
