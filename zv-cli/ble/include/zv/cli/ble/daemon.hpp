#pragma once
// `ble daemon start|stop|status|socket-path`: the BLE daemon run in this process
// (`--foreground`) or started in the background with a readiness wait, stopped through its
// `shutdown` method (or a signal when it does not answer), and inspected.

// A standard header before Asio: Asio picks its frame allocator from the library configuration
// that the standard headers define, and every file must see the same.
#include <cstddef>

#include <asio/awaitable.hpp>

#include <zv/cli/ble/grammar/ble_tree.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::daemon {

// Each returns the exit status: 0, or 1 after "Error: {message}" on stderr.
asio::awaitable<int> start(DaemonStartArgs args, zv::cli::app::Context& ctx);
asio::awaitable<int> stop();
// The daemon's state, as text or (in the context's JSON mode) one document.
asio::awaitable<int> status(zv::cli::app::Context& ctx);
asio::awaitable<int> socket_path();

// The environment variable that tells a background start's child on which inherited descriptor
// (a pipe) its session key waits: the key itself never shows on its command line nor in its
// environment.
inline constexpr const char* session_key_fd_env = "ZENTRAVOKE_BLE_DAEMON_SESSION_KEY_FD";

}  // namespace zv::cli::commands::ble::daemon
