#include "options.hpp"

#include <zv/core/number.hpp>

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
  return parse_number<std::uint8_t>(value, what);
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
  FileOptions o;
  bool have_path = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (auto v = value_option(words, i, "--file")) {
      if (!*v) return std::unexpected(v->error());
      o.path = **v;
      have_path = true;
    } else if (w == "--json" || (mode == FileMode::import && w == "--merge") ||
               (mode == FileMode::device_rules && w == "--for-device")) {
    } else if (mode == FileMode::import && (w == "--dry-run" || w == "--readback")) {
      (w == "--dry-run" ? o.dry_run : o.readback) = true;
    } else if (w.starts_with("--") || have_path) {
      return std::unexpected(RpcError::invalid_params("unknown file option: " + w));
    } else {
      o.path = w;
      have_path = true;
    }
  }
  if (!have_path) return std::unexpected(RpcError::invalid_params("missing --file <path>"));
  return o;
}

}  // namespace zv::ble_daemon::methods::options
