#pragma once
// The tables of the moderator (oa) commands, and the skills of a manifest that are ready to
// be sent.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <zv/api/endpoints/oa.hpp>
#include <zv/cli/app/output.hpp>

namespace zv::cli::commands::oa {

namespace api_oa = zv::api::endpoints::oa;

// "-" when absent, "Yes" for true and the integer 1, "No" for false and the integer 0,
// otherwise the compact JSON text (strings keep their quotes, 1.0 stays 1.0).
std::string json_value_cell_text(const std::optional<nlohmann::json>& value);

inline const zv::cli::output::Row oa_game_headers{"ID", "Name", "Chinese Name", "Category", "Visible"};
std::vector<zv::cli::output::Row> oa_game_rows(const std::vector<api_oa::OaGame>& games);

inline const zv::cli::output::Row oa_hot_game_headers{"Hot ID", "Game ID", "Name",          "Chinese Name",
                                                       "Sort",   "Visible", "Default Config"};
std::vector<zv::cli::output::Row> oa_hot_game_rows(const std::vector<api_oa::HotGame>& games);

inline const zv::cli::output::Row game_skill_row_headers{"Skill ID", "Game ID", "Game",          "Skill Key",
                                                          "Name",     "Category", "Device",       "Kind",
                                                          "Summary",  "Skill Visible", "Op Visible"};
std::vector<zv::cli::output::Row> game_skill_row_rows(const std::vector<api_oa::GameSkillRow>& rows);

inline const zv::cli::output::Row translation_headers{"Game ID", "Locale", "Name", "Summary", "Genres"};
std::vector<zv::cli::output::Row> translation_rows(const std::vector<api_oa::GameTranslationRow>& rows);

inline const zv::cli::output::Row pending_headers{"ID", "Config", "Game", "Author"};
std::vector<zv::cli::output::Row> pending_rows(const std::vector<api_oa::PendingConfiguration>& configs);

// Copies of the manifest entries whose status is exactly "ready" or absent, in order.
std::vector<api_oa::GameSkillBulkItem> ready_subset(const std::vector<api_oa::GameSkillBulkItem>& items);

}  // namespace zv::cli::commands::oa
