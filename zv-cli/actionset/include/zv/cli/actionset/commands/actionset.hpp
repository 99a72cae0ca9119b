#pragma once
// The rows of `actionset list`.

#include <vector>

#include <zv/api/endpoints/actionset.hpp>
#include <zv/cli/app/output.hpp>

namespace zv::cli::commands::actionset {

inline const zv::cli::app::output::Row& action_set_headers() {
  static const zv::cli::app::output::Row headers{"ID", "Name", "Game", "Device", "Active", "Downloads", "Likes"};
  return headers;
}
std::vector<zv::cli::app::output::Row> action_set_rows(
    const std::vector<zv::api::endpoints::actionset::ActionSetConfig>& configs);

}  // namespace zv::cli::commands::actionset
