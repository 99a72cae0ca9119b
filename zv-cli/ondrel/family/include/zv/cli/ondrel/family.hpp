#pragma once
// The words below `ondrel`, one row each: their arguments and readers are in the grammar library
// (ondrel/grammar, <zv/cli/ondrel/grammar/ondrel_tree.hpp>); the rows and their runners are here,
// above the `ondrel` and the macro commands, so that neither links the other to be dispatched.

#include <zv/cli/app/rows.hpp>

namespace zv::cli::commands::ondrel {

zv::cli::app::Subcommands subcommands();

}  // namespace zv::cli::commands::ondrel
