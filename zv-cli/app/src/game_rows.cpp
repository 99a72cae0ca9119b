#include <zv/cli/app/game_rows.hpp>

#include <string>

#include <zv/core/terminal_text.hpp>

namespace zv::cli::app {

namespace {

// Texts from the cloud are shown with their control characters escaped.
std::string cloud_text(std::string_view v) { return zv::core::escape_controls(v); }
std::string cloud_text_or_dash(const std::optional<std::string>& v) { return v ? cloud_text(*v) : "-"; }

}  // namespace

std::vector<zv::cli::app::output::Row> game_rows(const std::vector<zv::api::endpoints::games::Game>& games) {
  std::vector<zv::cli::app::output::Row> rows;
  rows.reserve(games.size());
  for (const auto& g : games) {
    // A present empty `chineseName` wins over `chinese_name`: the first present one is shown.
    std::string chinese = g.chineseName ? cloud_text(*g.chineseName) : cloud_text_or_dash(g.chinese_name);
    rows.push_back({std::to_string(g.id), cloud_text(g.name), std::move(chinese), cloud_text_or_dash(g.category)});
  }
  return rows;
}

std::vector<zv::cli::app::output::Row> video_rows(const std::vector<zv::api::endpoints::games::GameVideo>& videos) {
  std::vector<zv::cli::app::output::Row> rows;
  rows.reserve(videos.size());
  for (const auto& v : videos)
    rows.push_back({std::to_string(v.id), cloud_text(v.title), std::to_string(v.heat), cloud_text(v.video)});
  return rows;
}

}  // namespace zv::cli::app
