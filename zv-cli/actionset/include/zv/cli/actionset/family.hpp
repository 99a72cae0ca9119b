#pragma once
// The cloud command families on action sets: `actionset`, `community`, `my-games`, and the
// keyword searches of `games`. Each runs one subcommand to its end and gives the exit status;
// the configuration and the cloud client come from the context when a subcommand needs them.

#include <string>

#include <asio/awaitable.hpp>

#include <zv/args/matches.hpp>
#include <zv/cli/grammar/cloud/actionset_tree.hpp>
#include <zv/cli/grammar/community.hpp>
#include <zv/cli/grammar/my_games.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::actionset {
asio::awaitable<int> run_actionset(zv::cli::app::Context& ctx, const ActionsetCommand& command);
asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);
}  // namespace zv::cli::commands::actionset

namespace zv::cli::commands::community {
asio::awaitable<int> run_community(zv::cli::app::Context& ctx, const CommunityArgs& command);
asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);
}  // namespace zv::cli::commands::community

namespace zv::cli::commands::games {
// `games search` (/query-game) and `games shared-search` (/query-shared-game): a keyword
// blank after trimming is refused before anything else.
enum class SearchKind { visible, shared };
asio::awaitable<int> run_games(zv::cli::app::Context& ctx, std::string keyword, SearchKind kind);
// The `games` family: the two searches here, the other subcommands by games::run_family.
asio::awaitable<int> run_games_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);
}  // namespace zv::cli::commands::games

namespace zv::cli::commands::my_games {
// `my-games sync-from-actionsets` and `actionset sync-games`: preview only with `dry_run`,
// apply at once with `yes`, otherwise preview, ask, then apply (refused in JSON mode).
asio::awaitable<int> sync_from_actionsets(zv::cli::app::Context& ctx, bool dry_run, bool yes);
asio::awaitable<int> run_my_games(zv::cli::app::Context& ctx, const MyGamesArgs& command);
asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);
}  // namespace zv::cli::commands::my_games
