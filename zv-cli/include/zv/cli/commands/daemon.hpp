#pragma once
// The `daemon` command ("Control the background daemon process"): start, stop, status,
// restart and socket for the general daemon. Exit status 0, or 5 on every failure.

#include <asio/awaitable.hpp>

#include <zv/daemon/control.hpp>

namespace zv::cli::commands::daemon {

using Args = zv::daemon::control::Args;
using Start = zv::daemon::control::Start;
using Stop = zv::daemon::control::Stop;
using Status = zv::daemon::control::Status;
using Restart = zv::daemon::control::Restart;
using Socket = zv::daemon::control::Socket;

// Runs the subcommand on standard output and error, honouring the global JSON mode.
asio::awaitable<int> run(Args args);

}  // namespace zv::cli::commands::daemon
