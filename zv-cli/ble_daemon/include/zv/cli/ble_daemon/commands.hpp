#pragma once
// `ble daemon start|stop|status|socket-path`: the BLE daemon run in this process
// (`--foreground`) or started in the background with a readiness wait, stopped through its
// `shutdown` method (or a signal when it does not answer), and inspected.

// A standard header before Asio: Asio picks its frame allocator from the library configuration
// that the standard headers define, and every file must see the same.
#include <cstddef>

#include <asio/awaitable.hpp>

#include <zv/cli/grammar/ble/ble_tree.hpp>

namespace zv::cli::commands::ble::daemon {

// The exit status: 0, or 1 after "Error: {message}" on stderr.
asio::awaitable<int> run(BleDaemonCommand command, bool json);

// The environment variable through which a background start hands its child the session key,
// so that the key never shows on a command line.
inline constexpr const char* session_key_env = "ZENTRAVOKE_BLE_DAEMON_SESSION_KEY";

}  // namespace zv::cli::commands::ble::daemon
