#pragma once
// The option words shared by the Joy-Con 2 mapping, button shortcut and macro command
// languages: values after an option, numbers, and the file options. Every failure is -32602.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zv/ble_daemon/rpc.hpp>

namespace zv::ble_daemon::methods {

// A request's parameters refused with `text` (invalid params).
inline std::unexpected<rpc::RpcError> fail(std::string text) {
  return std::unexpected(rpc::RpcError::invalid_params(std::move(text)));
}

}  // namespace zv::ble_daemon::methods

namespace zv::ble_daemon::methods::options {

// The word at `index`, or "missing value after {option}".
std::expected<std::string, rpc::RpcError> option_value_at(const std::vector<std::string>& words, std::size_t index,
                                                          std::string_view option);
// "invalid {what} '{value}': {reason}".
std::expected<std::uint8_t, rpc::RpcError> parse_u8_option(std::string_view value, std::string_view what);
std::expected<std::int16_t, rpc::RpcError> parse_i16_option(std::string_view value, std::string_view what);

// Scans words[i] for `option` with a value, in either form; none when the word is another.
// Advances `i` past a value taken from the next word.
std::optional<std::expected<std::string, rpc::RpcError>> value_option(const std::vector<std::string>& words,
                                                                      std::size_t& i, std::string_view option);

struct FileOptions {
  std::string path;
  bool dry_run = false;
  bool readback = false;
};
enum class FileMode { plain, import, device_rules };
// `--file PATH`, `--file=PATH` or one positional PATH; `--json` ignored; import mode takes
// `--dry-run`, `--readback` and `--merge`, device-rules mode `--for-device`.
std::expected<FileOptions, rpc::RpcError> parse_file_options(const std::vector<std::string>& words, FileMode mode);

}  // namespace zv::ble_daemon::methods::options
