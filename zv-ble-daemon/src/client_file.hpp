#pragma once
// Files a client names in a request (mapping, macro and legacy-mapping files), as the daemon
// writes them (replaced whole) and reads them: regular files only, with a size bound and a time bound, on the blocking pool, and
// never more than a few at once, so that a file that does not end or a stuck file system holds
// up only the request that named it, never the daemon's other work on that pool.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

namespace zv::ble_daemon::methods {

// Macro files are the largest a client names; mapping files are far smaller.
inline constexpr std::size_t max_client_file_bytes = 4u << 20;
// A local file of 4 MiB is read in milliseconds; this leaves room for a slow network folder.
inline constexpr std::chrono::milliseconds client_file_time_limit{10'000};
// Reads of the whole daemon at once; a request finding them all running waits for one to end,
// within its time limit. A read that passed its time limit may still hold its pool thread (a
// read of a stuck file system cannot be called back); the bound keeps such reads from taking
// more than these few of the pool's threads, which the mode switch and the bond store need too.
inline constexpr std::size_t max_client_file_reads = 16;

// The file's text, or why it could not be read: the system's text ("No such file or
// directory"), "a FIFO, not a regular file" (and likewise a socket or a device: opening one is
// never waited for), "the file is larger than 4 MiB", "the file took longer than 10s to read",
// or "too many file reads in progress (limit 16)" (none came free within the time limit).
asio::awaitable<std::expected<std::string, std::string>> read_client_file(std::string path);

// Creates or replaces the file at `path` with `text` whole, its folders created: a write that
// fails (a full disk) leaves the old file as it was, a file replaced keeps its mode and a new
// one gets 0644 less the umask. The failure: "create '{folder}': {cause}" or "write '{path}':
// {cause}".
std::expected<void, std::string> write_client_file(const std::string& path, std::string_view text);

}  // namespace zv::ble_daemon::methods
