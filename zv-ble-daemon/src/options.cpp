#include "options.hpp"

namespace zv::ble_daemon::methods::options {

namespace mw = zv::device_ondrel::words;

std::expected<std::uint8_t, rpc::RpcError> parse_u8_option(std::string_view value, std::string_view what) {
  auto n = mw::parse_u8_option(value, what);
  if (!n) return fail(std::move(n.error()));
  return *n;
}

std::expected<FileOptions, rpc::RpcError> parse_file_options(const std::vector<std::string>& words, FileMode mode) {
  auto o = mw::read_file_options(words, mode, mw::Dialect::daemon);
  if (!o) return fail(std::move(o.error()));
  return std::move(*o);
}

}  // namespace zv::ble_daemon::methods::options
