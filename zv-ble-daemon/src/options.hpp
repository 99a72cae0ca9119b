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
#include <zv/device_ondrel/words/file_options.hpp>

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

using device_ondrel::words::FileMode;
using device_ondrel::words::FileOptions;
// words::read_file_options with its refusal as -32602.
std::expected<FileOptions, rpc::RpcError> parse_file_options(const std::vector<std::string>& words, FileMode mode);

}  // namespace zv::ble_daemon::methods::options
