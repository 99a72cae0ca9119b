#pragma once
// What the My Games commands share: the `--config-id` argument, the report of
// `my-games sync-from-actionsets` and the rows of `my-games list`.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zv/api/endpoints/my_games.hpp>
#include <zv/cli/app/output.hpp>

namespace zv::cli::commands::actionset::my_games {

// The action set to bind, or nullopt for "null" in any letter case (clear the binding).
// Errors: "Invalid config-id \"<text>\". Use an integer or null." and
// "config-id must be positive, or null to clear.".
std::expected<std::optional<std::int64_t>, std::string> parse_config_id_arg(std::string_view text);

// Text mode only: title, counts, the table of games added (or to add), skipped games, and
// the failures on stderr.
void print_sync_report(const zv::cli::app::output::Sink& sink,
                       const zv::api::endpoints::my_games::SyncFromActionSetsResponse& response);

inline const zv::cli::app::output::Row& my_game_headers() {
  static const zv::cli::app::output::Row headers{"Game ID", "Game", "Chinese", "Action Set", "Category"};
  return headers;
}
std::vector<zv::cli::app::output::Row> my_game_rows(const std::vector<zv::api::endpoints::my_games::MyGameItem>& items);

}  // namespace zv::cli::commands::actionset::my_games
