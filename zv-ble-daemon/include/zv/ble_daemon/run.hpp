#pragma once
// The foreground BLE daemon: from its options to the wait for the shutdown signal, and the
// ordered stop after it (safety release of held inputs, pid file removed).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/ble_daemon/server.hpp>
#include <zv/ble_daemon/state.hpp>

namespace zv::platform::ble {
class GattServer;
}

namespace zv::ble_daemon::server {

// How long a stop waits for the requests in flight before it sends the release all the same.
// `ble hid` gives the report it has in flight after Ctrl+C the same bound.
inline constexpr std::chrono::milliseconds in_flight_limit{1500};

struct RunEnvironment {
  // The Bluetooth stack's GATT server the host peripheral is published on; asked once, when the
  // peripheral starts.
  std::function<std::shared_ptr<platform::ble::GattServer>()> gatt_server;
  LogSink log;
  // Ctrl+C (SIGINT), SIGTERM and SIGHUP raise the shutdown signal. Off in tests that share one
  // process.
  bool watch_ctrl_c = true;
  // How long the stop waits for requests in flight before it sends the release (`ble daemon
  // stop` waits 3 s for the whole stop).
  std::chrono::milliseconds drain_limit{in_flight_limit};
  // What the server lets its clients hold (connections, idle time, repeated log lines).
  ServerLimits limits;
};

// Runs the daemon in this process until the `shutdown` method, Ctrl+C, SIGTERM or SIGHUP; each
// stops it the same way: no new client or request is taken, requests in flight finish (within
// `drain_limit`), the release report is sent last, and the pid file and socket are removed.
// Errors, each ending
// the run before it serves: "cannot resolve user home directory", "another ble daemon is
// already running (pid=N). Stop it first with `zentravoke ble daemon stop`.", "create named
// pipe {name}: {cause}", "write pid file {path}: {cause}", the peripheral configuration's
// errors and "start peripheral: {error}" (the pid file is removed again for these two).
asio::awaitable<std::expected<void, std::string>> run(state::DaemonOptions options, RunEnvironment env);

// The log file stays below about this size; when it passes it, it becomes ble-daemon.log.1 (the
// one before goes) and a new one begins: two files of 1 MiB hold days of a daemon's lines.
inline constexpr std::uint64_t max_log_bytes = 1u << 20;

// A log sink writing "{time} {LEVEL} {message}" lines to standard output, filtered by
// ZENTRAVOKE_LOG (error, warn, info, debug, trace; default and unreadable: info), coloured
// unless NO_COLOR is set to a non-empty value. The message's control characters are escaped
// (as zv::core::escape_controls writes them): each message is one line. When standard output
// is the daemon's log file (a background start), the file is kept within max_log_bytes as above.
LogSink stdout_log_sink();

}  // namespace zv::ble_daemon::server
