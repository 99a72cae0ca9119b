#include "options.hpp"

#include <zv/core/number.hpp>
#include <zv/device_ondrel/words/file_options.hpp>
#include <zv/device_ondrel/words/values.hpp>

namespace zv::ble_daemon::methods::options {

using rpc::RpcError;

std::expected<std::string, RpcError> option_value_at(const std::vector<std::string>& words, std::size_t index,
                                                     std::string_view option) {
  if (index >= words.size()) return std::unexpected(RpcError::invalid_params("missing value after " + std::string(option)));
  return words[index];
}

template <class T>
std::expected<T, RpcError> parse_number(std::string_view value, std::string_view what) {
  auto v = core::parse_int<T>(value);
  if (v) return *v;
  return std::unexpected(RpcError::invalid_params("invalid " + std::string(what) + " '" + std::string(value) +
                                                  "': " + std::string(core::message(v.error()))));
}

std::expected<std::uint8_t, RpcError> parse_u8_option(std::string_view value, std::string_view what) {
  auto v = device_ondrel::words::parse_u8_option(value, what);
  if (!v) return std::unexpected(RpcError::invalid_params(std::move(v.error())));
  return *v;
}

std::expected<std::int16_t, RpcError> parse_i16_option(std::string_view value, std::string_view what) {
  return parse_number<std::int16_t>(value, what);
}

std::optional<std::expected<std::string, RpcError>> value_option(const std::vector<std::string>& words, std::size_t& i,
                                                                 std::string_view option) {
  const std::string& w = words[i];
  if (w == option) return option_value_at(words, ++i, option);
  if (w.size() > option.size() && w.starts_with(option) && w[option.size()] == '=') return w.substr(option.size() + 1);
  return std::nullopt;
}

std::expected<FileOptions, RpcError> parse_file_options(const std::vector<std::string>& words, FileMode mode) {
  auto o = device_ondrel::words::read_file_options(words, mode);
  if (!o) return std::unexpected(RpcError::invalid_params(std::move(o.error())));
  return std::move(*o);
}

}  // namespace zv::ble_daemon::methods::options
