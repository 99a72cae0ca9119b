#pragma once
// The tables of the moderator (oa) commands, and the skills of a manifest that are ready to
// be sent.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <zv/api/client.hpp>
#include <zv/api/endpoints/oa.hpp>
#include <zv/cli/oa/grammar/cloud/oa_tree.hpp>
#include <zv/cli/app/output.hpp>

namespace zv::cli::commands::oa {

namespace api_oa = zv::api::endpoints::oa;

// "-" when absent, "Yes" for true and the integer 1, "No" for false and the integer 0,
// otherwise the compact JSON text (strings keep their quotes, 1.0 stays 1.0).
std::string json_value_cell_text(const std::optional<nlohmann::json>& value);

inline const zv::cli::app::output::Row& oa_game_headers() {
  static const zv::cli::app::output::Row headers{"ID", "Name", "Chinese Name", "Category", "Visible"};
  return headers;
}
std::vector<zv::cli::app::output::Row> oa_game_rows(const std::vector<api_oa::OaGame>& games);

inline const zv::cli::app::output::Row& oa_hot_game_headers() {
  static const zv::cli::app::output::Row headers{"Hot ID", "Game ID", "Name",          "Chinese Name",
                                                 "Sort",   "Visible", "Default Config"};
  return headers;
}
std::vector<zv::cli::app::output::Row> oa_hot_game_rows(const std::vector<api_oa::HotGame>& games);

inline const zv::cli::app::output::Row& game_skill_row_headers() {
  static const zv::cli::app::output::Row headers{"Skill ID", "Game ID",       "Game",      "Skill Key",
                                                 "Name",     "Category",      "Device",    "Kind",
                                                 "Summary",  "Skill Visible", "Op Visible"};
  return headers;
}
std::vector<zv::cli::app::output::Row> game_skill_row_rows(const std::vector<api_oa::GameSkillRow>& rows);

inline const zv::cli::app::output::Row& translation_headers() {
  static const zv::cli::app::output::Row headers{"Game ID", "Locale", "Name", "Summary", "Genres"};
  return headers;
}
std::vector<zv::cli::app::output::Row> translation_rows(const std::vector<api_oa::GameTranslationRow>& rows);

inline const zv::cli::app::output::Row& pending_headers() {
  static const zv::cli::app::output::Row headers{"ID", "Config", "Game", "Author"};
  return headers;
}
std::vector<zv::cli::app::output::Row> pending_rows(const std::vector<api_oa::PendingConfiguration>& configs);

// The one line of a failed moderator request: a time-out, 401, 403 and 404 have their own
// words; any other status "OA API error ({status}): {body}"; a transport failure
// "OA network error: {text}".
std::string oa_error_text(const zv::api::client::ApiError& error);

// Cut at every comma, each piece trimmed of white space, empty pieces dropped.
std::vector<std::string> split_comma_list(std::string_view text);
// split_comma_list as a JSON array of texts (possibly empty).
nlohmann::json comma_list_json_array(std::string_view text);

// The game record of `oa games insert` and `update`: texts copied as typed, the two lists
// split, and the visibility true for --visible, else false for --hidden, else absent.
api_oa::OaGameInput game_input_from_args(std::optional<std::string> name, const OaGameFieldArgs& fields);

// Category exactly "pc" and a visibility of true, the integer 1 or the texts "1", "true",
// "TRUE": the PC games a skill scaffold starts from.
bool is_visible_pc_hot_game(const api_oa::HotGame& game);

// The local search of the hot list: the lowercased keyword within the decimal ids or the
// lowercased name, Chinese name or category. An empty keyword matches every entry.
bool hot_game_matches(std::string_view lowered_keyword, const api_oa::HotGame& game);

// Copies of the manifest entries whose status is exactly "ready" or absent, in order.
std::vector<api_oa::GameSkillBulkItem> ready_subset(const std::vector<api_oa::GameSkillBulkItem>& items);

}  // namespace zv::cli::commands::oa
