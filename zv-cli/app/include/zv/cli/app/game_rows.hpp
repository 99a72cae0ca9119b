#pragma once
// The table rows of the cloud's game records, shown by `games` and by the families that list
// games too (`community`).

#include <vector>

#include <zv/api/endpoints/games.hpp>
#include <zv/cli/app/output_sink.hpp>

namespace zv::cli::app {

// `games search` and `games shared-search`: ID, name, the Chinese name (`chineseName`, else
// `chinese_name`, else "-") and the category ("-" when absent). Header rows are built on first
// use, as the other tables' are: a namespace-scope Row would be built before main at every
// start, whatever the command.
inline const zv::cli::app::output::Row& game_headers() {
  static const zv::cli::app::output::Row headers{"ID", "Name", "Chinese", "Category"};
  return headers;
}
std::vector<zv::cli::app::output::Row> game_rows(const std::vector<zv::api::endpoints::games::Game>& games);
// ID, title, heat and video address.
std::vector<zv::cli::app::output::Row> video_rows(const std::vector<zv::api::endpoints::games::GameVideo>& videos);

}  // namespace zv::cli::app
