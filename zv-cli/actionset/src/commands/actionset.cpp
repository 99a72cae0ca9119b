/*
 * Hands the configs straight to the service's row builder, so the rows and their column order are
 * decided there.
 */
#include <zv/cli/actionset/commands/actionset.hpp>

#include <string>

#include <zv/cli/actionset/commands/community.hpp>
#include <zv/actionset/service.hpp>

namespace zv::cli::commands::actionset {

std::vector<zv::cli::app::output::Row> action_set_rows(
    const std::vector<zv::api::endpoints::actionset::ActionSetConfig>& configs) {
  return zv::actionset::service::action_set_rows(configs);
}

}  // namespace zv::cli::commands::actionset
