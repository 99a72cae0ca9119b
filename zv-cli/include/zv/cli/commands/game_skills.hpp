#pragma once
// `game-skills list`: the official skill mappings of one game for one device type.

#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/api/endpoints/game_skills.hpp>
#include <zv/cli/grammar/game_skills.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::config {
class ConfigStore;
}

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::game_skills {

// 0 "None", 1 "KBM", 2 "NSPro", 3 "Xbox360", anything else "Unknown".
std::string_view device_label(std::int64_t device_type);

std::vector<zv::cli::output::Row> skill_rows(const std::vector<zv::api::endpoints::game_skills::GameSkillItem>& items);
// The table, the count line and the quota line (text mode only).
void print_skill_list(const zv::api::endpoints::game_skills::GameSkillListResponse& response);

asio::awaitable<int> run_list(zv::cli::config::ConfigStore& store, const List& args);

// The family's runner (see zv/cli/app/registry.hpp).
asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);

}  // namespace zv::cli::commands::game_skills
