#pragma once
// `ble log`: the BLE event log ble.log in human form, its tail (optionally followed as it
// grows) and its clearing; and the shared readers of log files and daemon events.

// A standard header before Asio: every file must see the same library configuration.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/cli/ble_link/common.hpp>

namespace zv::cli::commands::ble::log {

// One ble.log line in human form: "03:04:05.678 [warn ] [scan] found  TX 0102  — detail".
// A line that is not JSON comes back unchanged (control characters escaped).
std::string format_log_line(std::string_view line);
void print_log_line(std::string_view line);

// Empties ble.log (created when missing) and prints "✔ cleared {path}".
link::CmdResult<void> clear_log();

// How many of `bytes`, read from the end of a log still being appended to, can be printed now:
// all of them but the first bytes of a character whose remaining bytes have not been written yet.
std::size_t printable_length(std::string_view bytes);

// `ble log tail`: the last `lines` lines; with `follow`, every 500 ms what was appended since,
// a last piece without its line feed included, until Ctrl+C. A missing log is "(log is empty —
// no events yet)"; an unreadable one is an error. Only the end of the log that holds those lines
// is read (at most its last 256 MiB).
asio::awaitable<link::CmdResult<void>> tail(std::filesystem::path path, std::uint64_t lines, bool follow);

// The following of `tail`: every `poll`, what was appended after `position` (a file that became
// shorter is read again from its start), until the coroutine is cancelled, however the
// cancellation falls between the polls; or the first file error.
asio::awaitable<link::CmdResult<void>> follow(std::filesystem::path path, std::uint64_t position,
                                                std::chrono::milliseconds poll);

}  // namespace zv::cli::commands::ble::log

namespace zv::cli::commands::ble::daemon {

// The last `n` lines of a file, or "(could not read {path})" / "(log {path} is empty)".
std::string read_log_tail(const std::filesystem::path& path, std::size_t n);
// "{ts}  {event}  {data}" for one event of the daemon's stream.
std::string format_daemon_event(const nlohmann::json& event);
void print_daemon_event(const nlohmann::json& event);

}  // namespace zv::cli::commands::ble::daemon
