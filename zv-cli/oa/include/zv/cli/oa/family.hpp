#pragma once
// The `oa` family's rows; each level's records are in <zv/cli/oa/grammar/cloud/oa_tree.hpp>.

#include <zv/args/command.hpp>
#include <zv/cli/app/rows.hpp>

namespace zv::cli::commands::oa {

// Every subcommand reads the configuration afresh at each access check (a second check sees the
// token the first refreshed), so the context's store is not used by them.
zv::cli::app::Subcommands subcommands();

// The long description of `oa`.
zv::args::Command build_oa_command(zv::args::Command oa);

}  // namespace zv::cli::commands::oa
