#pragma once
// The `plugin` family: a placeholder that prints fixed human lines (nothing in JSON mode) and
// touches no file.

#include <zv/cli/app/rows.hpp>
#include <zv/cli/plugin/grammar.hpp>

namespace zv::cli::commands::plugin {

// `list` 0; `info` and `remove` find no plugin, 1; `install` is not built yet and says so, 1.
int run_list(const zv::cli::app::Context& ctx);
int run_info(const Info& info, const zv::cli::app::Context& ctx);
int run_install(const Install& install, const zv::cli::app::Context& ctx);
int run_remove(const Remove& remove, const zv::cli::app::Context& ctx);

// The rows of the family (see zv/cli/app/rows.hpp).
zv::cli::app::Subcommands subcommands();

}  // namespace zv::cli::commands::plugin
