#pragma once
// `games info`, `games videos` and `games hot`: one cloud request each, printed as JSON or
// text.

#include <cstdint>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/api/endpoints/games.hpp>
#include <zv/cli/grammar/games.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::config {
class ConfigStore;
}

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::games {

// `games search` and `games shared-search`: ID, name, the Chinese name (`chineseName`, else
// `chinese_name`, else "-") and the category ("-" when absent).
inline const zv::cli::output::Row game_headers{"ID", "Name", "Chinese", "Category"};
std::vector<zv::cli::output::Row> game_rows(const std::vector<zv::api::endpoints::games::Game>& games);
std::vector<zv::cli::output::Row> video_rows(const std::vector<zv::api::endpoints::games::GameVideo>& videos);
std::vector<zv::cli::output::Row> hot_game_rows(const std::vector<zv::api::endpoints::games::HotGame>& games);

asio::awaitable<int> run_info(zv::cli::config::ConfigStore& store, std::int64_t game_id);
asio::awaitable<int> run_videos(zv::cli::config::ConfigStore& store, std::int64_t game_id);
asio::awaitable<int> run_hot(zv::cli::config::ConfigStore& store, std::uint32_t size);

// The family's runner (see zv/cli/app/registry.hpp).
asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);

}  // namespace zv::cli::commands::games
