#pragma once
// The `daemon` command ("Control the background daemon process"): start, stop, status,
// restart and socket for the general daemon, on standard output and error, honouring the
// global JSON mode. Exit status 0, or 5 on every failure.

#include <zv/cli/app/rows.hpp>

namespace zv::cli::commands::daemon {

// The rows of the family (see zv/cli/app/rows.hpp).
zv::cli::app::Subcommands subcommands();

}  // namespace zv::cli::commands::daemon
