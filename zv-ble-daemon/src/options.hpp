#pragma once
// The option words the macro command language shares with the mapping words, in the daemon's
// dialect of their one reader (zv/device_ondrel/words/mapping.hpp): numbers and the file options.
// Every failure is -32602.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zv/ble_daemon/rpc.hpp>
#include <zv/device_ondrel/words/mapping.hpp>

namespace zv::ble_daemon::methods {

// A request's parameters refused with `text` (invalid params).
inline std::unexpected<rpc::RpcError> fail(std::string text) {
  return std::unexpected(rpc::RpcError::invalid_params(std::move(text)));
}

}  // namespace zv::ble_daemon::methods

namespace zv::ble_daemon::methods::options {

// "invalid {what} '{value}': {reason}".
std::expected<std::uint8_t, rpc::RpcError> parse_u8_option(std::string_view value, std::string_view what);

using device_ondrel::words::FileMode;
using device_ondrel::words::FileOptions;
// `--file PATH`, `--file=PATH` or one positional PATH; `--json` ignored; import mode takes
// `--dry-run`, `--readback` and `--merge`, device-rules mode `--for-device`.
std::expected<FileOptions, rpc::RpcError> parse_file_options(const std::vector<std::string>& words, FileMode mode);

}  // namespace zv::ble_daemon::methods::options
