#pragma once
// The `daemon` command ("Control the background daemon process"): start, stop, status,
// restart and socket for the general daemon. Exit status 0, or 5 on every failure.

#include <asio/awaitable.hpp>

#include <zv/cli/grammar/daemon.hpp>

namespace zv::cli::commands::daemon {

// Runs the subcommand on standard output and error, honouring the global JSON mode.
asio::awaitable<int> run(DaemonArgs args);

}  // namespace zv::cli::commands::daemon
