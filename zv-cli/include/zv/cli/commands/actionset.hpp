#pragma once
// `actionset`: the user's action sets in the cloud, listed, shown, exported and imported,
// edited, created, activated, shared and deleted.

#include <vector>

#include <asio/awaitable.hpp>

#include <zv/api/endpoints/actionset.hpp>
#include <zv/cli/grammar/cloud/actionset_tree.hpp>
#include <zv/cli/output.hpp>

namespace zv::cli::commands::actionset {

inline const zv::cli::output::Row action_set_headers{"ID",     "Name",      "Game", "Device",
                                                      "Active", "Downloads", "Likes"};
std::vector<zv::cli::output::Row> action_set_rows(
    const std::vector<zv::api::endpoints::actionset::ActionSetConfig>& configs);

// Runs one subcommand to its end; the exit status.
asio::awaitable<int> run_actionset(const ActionsetCommand& command);

}  // namespace zv::cli::commands::actionset
