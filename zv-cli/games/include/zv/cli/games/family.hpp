#pragma once
// The `games` family: the keyword searches, `games info`, `games videos` and `games hot`, one
// cloud request each, printed as JSON or text.

#include <cstdint>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/api/endpoints/games.hpp>
#include <zv/cli/app/game_rows.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/app/rows.hpp>

namespace zv::cli::app::config {
class ConfigStore;
}

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::games {

// The rows `games` shares with the families that list games (zv/cli/app/game_rows.hpp).
using zv::cli::app::game_headers;
using zv::cli::app::game_rows;
using zv::cli::app::video_rows;
std::vector<zv::cli::app::output::Row> hot_game_rows(const std::vector<zv::api::endpoints::games::HotGame>& games);

// `games search` (/query-game) and `games shared-search` (/query-shared-game): a keyword
// blank after trimming is refused before anything else.
enum class SearchKind { visible, shared };
asio::awaitable<int> run_search(zv::cli::app::Context& ctx, std::string keyword, SearchKind kind);
asio::awaitable<int> run_info(zv::cli::app::config::ConfigStore& store, std::int64_t game_id,
                              const zv::cli::app::output::Sink& sink);
asio::awaitable<int> run_videos(zv::cli::app::config::ConfigStore& store, std::int64_t game_id,
                                const zv::cli::app::output::Sink& sink);
asio::awaitable<int> run_hot(zv::cli::app::config::ConfigStore& store, std::uint32_t size,
                             const zv::cli::app::output::Sink& sink);

// The rows of the family (see zv/cli/app/rows.hpp).
zv::cli::app::Subcommands subcommands();

}  // namespace zv::cli::commands::games
