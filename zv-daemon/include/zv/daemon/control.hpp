#pragma once
// The `daemon` command's library side: start, stop, status, restart and socket, writing their
// lines to the given streams. Exit statuses: 0; 1 when the daemon answers a request with an
// error (its text on stderr, or {"message": text, "result": "error"} on stdout in JSON mode);
// 5 on every other failure.

#include <chrono>
#include <functional>
#include <ostream>
#include <optional>
#include <variant>

#include <asio/awaitable.hpp>

#include <zv/daemon/supervisor.hpp>

namespace zv::daemon::control {

struct Start {
  bool detach = false;
};
struct Stop {};
struct Status {};
struct Restart {};
struct Socket {};
using Args = std::variant<Start, Stop, Status, Restart, Socket>;

struct Options {
  bool json_mode = false;     // gated stdout lines are left out
  bool watch_ctrl_c = true;   // `start` stops on the first Ctrl+C, SIGTERM or SIGHUP
  std::chrono::milliseconds restart_pause = std::chrono::milliseconds(500);
  std::chrono::milliseconds restart_drain_limit = std::chrono::seconds(10);
  // Overrides the built-in configuration (tests use short drains and temporary sockets).
  std::optional<supervisor::DaemonConfig> config;
  // Given the daemon's supervisor before it serves (tests register sessions in its registry).
  std::function<void(supervisor::Supervisor&)> on_supervisor;
};

asio::awaitable<int> run(Args args, std::ostream& out, std::ostream& err, Options options);

}  // namespace zv::daemon::control
