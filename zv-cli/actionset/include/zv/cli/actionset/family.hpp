#pragma once
// The cloud command families on action sets: `actionset`, `community` and `my-games`, as rows
// (see zv/cli/app/rows.hpp). Each subcommand runs to its end and gives the exit status; the
// configuration and the cloud client come from the context when a subcommand needs them.

#include <asio/awaitable.hpp>

#include <zv/cli/app/rows.hpp>

namespace zv::cli::commands::actionset {
zv::cli::app::Subcommands subcommands();
}  // namespace zv::cli::commands::actionset

namespace zv::cli::commands::actionset::community {
zv::cli::app::Subcommands subcommands();
}  // namespace zv::cli::commands::actionset::community

namespace zv::cli::commands::actionset::my_games {
zv::cli::app::Subcommands subcommands();
// `my-games sync-from-actionsets` and `actionset sync-games`: preview only with `dry_run`,
// apply at once with `yes`, otherwise preview, ask, then apply (refused in JSON mode).
asio::awaitable<int> sync_from_actionsets(zv::cli::app::Context& ctx, bool dry_run, bool yes);
}  // namespace zv::cli::commands::actionset::my_games
