#pragma once
// Files a client names in a request (mapping, macro and legacy-mapping files), as the daemon
// reads them: with a size bound, and on the blocking pool, so that a slow or endless file
// (/dev/zero, a FIFO, a network mount) holds up only the request that named it.

#include <cstddef>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

namespace zv::ble_daemon::methods {

// Macro files are the largest a client names; mapping files are far smaller.
inline constexpr std::size_t max_client_file_bytes = 4u << 20;

// The file's text, or why it could not be read: the system's text ("No such file or
// directory"), or "the file is larger than 4 MiB".
asio::awaitable<std::expected<std::string, std::string>> read_client_file(std::string path);

}  // namespace zv::ble_daemon::methods
