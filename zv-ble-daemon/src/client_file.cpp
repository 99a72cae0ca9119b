#include "client_file.hpp"

#include <system_error>

#include <zv/core/async.hpp>
#include <zv/platform/files.hpp>

namespace zv::ble_daemon::methods {

asio::awaitable<std::expected<std::string, std::string>> read_client_file(std::string path) {
  auto job = [path = std::move(path)] { return platform::files::read_file_bounded(path, max_client_file_bytes); };
  auto done = co_await core::run_blocking(std::move(job));
  if (!done) co_return std::unexpected(done.error().message());
  auto& read = *done;
  if (!read && read.error().too_large)
    co_return std::unexpected("the file is larger than " + std::to_string(max_client_file_bytes >> 20) + " MiB");
  if (!read) co_return std::unexpected(std::error_code(read.error().error, std::generic_category()).message());
  co_return std::move(*read);
}

}  // namespace zv::ble_daemon::methods
