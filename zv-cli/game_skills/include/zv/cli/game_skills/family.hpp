#pragma once
// `game-skills list`: the official skill mappings of one game for one device type.

#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/api/endpoints/game_skills.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/app/rows.hpp>
#include <zv/cli/game_skills/grammar.hpp>

namespace zv::cli::app::config {
class ConfigStore;
}

namespace zv::cli::commands::game_skills {

// 0 "None", 1 "KBM", 2 "NSPro", 3 "Xbox360", anything else "Unknown".
std::string_view device_label(std::int64_t device_type);

std::vector<zv::cli::app::output::Row> skill_rows(
    const std::vector<zv::api::endpoints::game_skills::GameSkillItem>& items);
// The table, the count line and the quota line (the last two in text mode only).
void print_skill_list(const zv::api::endpoints::game_skills::GameSkillListResponse& response,
                      const zv::cli::app::output::Sink& sink);

asio::awaitable<int> run_list(zv::cli::app::config::ConfigStore& store, const List& args,
                              const zv::cli::app::output::Sink& sink);

// The rows of the family (see zv/cli/app/rows.hpp).
zv::cli::app::Subcommands subcommands();

}  // namespace zv::cli::commands::game_skills
