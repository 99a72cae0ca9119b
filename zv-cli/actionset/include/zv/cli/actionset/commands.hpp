#pragma once
// The cloud command families on action sets: `actionset`, `community`, `games search` and
// `games shared-search`, and `my-games`. Each runs one subcommand to its end and gives the
// exit status; each opens the configuration and the cloud client only when it needs them.

#include <string>

#include <asio/awaitable.hpp>

#include <zv/cli/grammar/cloud/actionset_tree.hpp>
#include <zv/cli/grammar/community.hpp>
#include <zv/cli/grammar/my_games.hpp>

namespace zv::cli::commands::actionset {
asio::awaitable<int> run_actionset(const ActionsetCommand& command);
}  // namespace zv::cli::commands::actionset

namespace zv::cli::commands::community {
asio::awaitable<int> run_community(const CommunityArgs& command);
}  // namespace zv::cli::commands::community

namespace zv::cli::commands::games {
// `games search` (/query-game) and `games shared-search` (/query-shared-game): a keyword
// blank after trimming is refused before anything else.
enum class SearchKind { visible, shared };
asio::awaitable<int> run_games(std::string keyword, SearchKind kind);
}  // namespace zv::cli::commands::games

namespace zv::cli::commands::my_games {
// `my-games sync-from-actionsets` and `actionset sync-games`: preview only with `dry_run`,
// apply at once with `yes`, otherwise preview, ask, then apply (refused in JSON mode).
asio::awaitable<int> sync_from_actionsets(bool dry_run, bool yes);
asio::awaitable<int> run_my_games(const MyGamesArgs& command);
}  // namespace zv::cli::commands::my_games
