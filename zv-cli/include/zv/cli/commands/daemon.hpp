#pragma once
// The `daemon` command ("Control the background daemon process"): start, stop, status,
// restart and socket for the general daemon. Exit status 0, or 5 on every failure.

#include <variant>

#include <asio/awaitable.hpp>

namespace zv::cli::commands::daemon {

struct Start {
  bool detach = false;  // --detach: noted, then runs in the foreground all the same
};
struct Stop {};
struct Status {};
struct Restart {};
struct Socket {};
using Args = std::variant<Start, Stop, Status, Restart, Socket>;

// Runs the subcommand on standard output and error, honouring the global JSON mode.
asio::awaitable<int> run(Args args);

}  // namespace zv::cli::commands::daemon
