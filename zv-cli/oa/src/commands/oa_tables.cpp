#include <zv/cli/oa/commands/oa_tables.hpp>

#include <nlohmann/json.hpp>

#include <zv/actionset/service.hpp>
#include <zv/api/client.hpp>
#include <zv/api/skill_manifest.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::oa {

namespace out = zv::cli::app::output;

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
    std::string device = r.device_type ? std::string(zv::actionset::service::device_name(*r.device_type)) : "";
    rows.push_back({std::to_string(r.skill_id), or_empty(r.game_id), or_empty(r.game_name), r.skill_key, r.default_name,
                    or_empty(r.category), std::move(device), or_empty(r.operation_kind), or_empty(r.summary),
                    json_value_cell_text(r.skill_visible), json_value_cell_text(r.operation_visible)});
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
    if (zv::api::skill_manifest::is_ready(item)) ready.push_back(item);
  }
  return ready;
}

std::string oa_error_text(const zv::api::client::ApiError& error) {
  using Kind = zv::api::client::ApiError::Kind;
  switch (error.kind) {
    case Kind::Timeout:
      return "OA request timed out. Please check your network.";
    case Kind::Network:
      return "OA network error: " + error.message;
    case Kind::Status:
      break;
  }
  switch (error.status_code) {
    case 401: return "OA session expired. Please run: zentravoke login";
    case 403: return "OA permission denied for this operation.";
    case 404: return "OA resource not found.";
    default: return "OA API error (" + std::to_string(error.status_code) + "): " + error.message;
  }
}

std::vector<std::string> split_comma_list(std::string_view text) { return zv::core::split_trimmed_strings(text); }

nlohmann::json comma_list_json_array(std::string_view text) {
  nlohmann::json array = nlohmann::json::array();
  for (auto& piece : split_comma_list(text)) array.push_back(std::move(piece));
  return array;
}

api_oa::OaGameInput game_input_from_args(std::optional<std::string> name, const OaGameFieldArgs& f) {
  api_oa::OaGameInput in;
  in.name = std::move(name);
  in.chineseName = f.chinese_name;
  in.cover = f.cover;
  in.cover_backup_url = f.cover_backup_url;
  in.website = f.website;
  in.category = f.category;
  in.web_url = f.web_url;
  in.download_url = f.download_url;
  in.summary = f.summary;
  in.release_timestamp = f.release_timestamp;
  if (f.genres) in.genres = split_comma_list(*f.genres);
  if (f.platforms) in.platforms = split_comma_list(*f.platforms);
  if (f.visible) {
    in.is_visible = true;
  } else if (f.hidden) {
    in.is_visible = false;
  }
  return in;
}

bool is_visible_pc_hot_game(const api_oa::HotGame& game) {
  if (game.category != "pc" || !game.is_visible) return false;
  const auto& v = *game.is_visible;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() == 1;
  if (v.is_number_integer()) return v.get<std::int64_t>() == 1;
  if (v.is_string()) {
    const auto& t = v.get_ref<const std::string&>();
    return t == "1" || t == "true" || t == "TRUE";
  }
  return false;
}

bool hot_game_matches(std::string_view keyword, const api_oa::HotGame& game) {
  auto has = [&](std::string_view text) { return text.find(keyword) != std::string_view::npos; };
  auto has_lowered = [&](const std::optional<std::string>& text) {
    return text && has(zv::core::to_lowercase(*text));
  };
  return has(std::to_string(game.hot_id)) || has(std::to_string(game.game_id)) || has_lowered(game.name) ||
         has_lowered(game.chinese_name) || has_lowered(game.category);
}

}  // namespace zv::cli::commands::oa
