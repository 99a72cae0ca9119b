#pragma once
// The `daemon` command ("Control the background daemon process"): start, stop, status,
// restart and socket for the general daemon. Exit status 0, or 5 on every failure.

#include <asio/awaitable.hpp>

#include <zv/cli/grammar/daemon.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::daemon {

// Runs the subcommand on standard output and error, honouring the global JSON mode.
asio::awaitable<int> run(DaemonArgs args);

// The family's runner (see zv/cli/app/registry.hpp).
asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);

}  // namespace zv::cli::commands::daemon
