#include <zv/cli/commands/actionset.hpp>

#include <string>

#include <zv/cli/commands/community.hpp>
#include <zv/cli/game_skills/commands.hpp>

namespace zv::cli::commands::actionset {

namespace out = zv::cli::output;

std::vector<out::Row> action_set_rows(const std::vector<zv::api::endpoints::actionset::ActionSetConfig>& configs) {
  std::vector<out::Row> rows;
  rows.reserve(configs.size());
  for (const auto& c : configs) {
    rows.push_back({std::to_string(c.id), community::action_set_display_name(c),
                    community::action_set_game(c.chinese_name, c.english_name, c.game_name),
                    std::string(game_skills::device_label(c.device_type)), c.active() ? "Yes" : "No",
                    std::to_string(c.downloadCount.value_or(0)), std::to_string(c.likesCount.value_or(0))});
  }
  return rows;
}

}  // namespace zv::cli::commands::actionset
