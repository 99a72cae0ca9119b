// The files a moderator hands to the `oa` commands.
#include <zv/cli/oa/oa.hpp>

#include <cstring>
#include <string>

#include <zv/core/unicode.hpp>
#include <zv/platform/files.hpp>

namespace zv::cli::commands::oa {

std::string os_reason(int code) {
  return std::strerror(code) + std::string(" (os error ") + std::to_string(code) + ")";
}

std::expected<std::string, std::string> read_text_file(const std::string& path) {
  // Far above any manifest or batch file, far below what would exhaust memory.
  constexpr std::size_t limit = 64u << 20;
  auto read = zv::platform::files::read_regular_file_bounded(path, limit);
  if (!read && read.error().too_large) return std::unexpected(std::string("the file is larger than 64 MiB"));
  if (!read) return std::unexpected(zv::platform::files::read_failure_reason(read.error(), os_reason));
  if (!zv::core::is_valid_utf8(*read)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*read);
}

}  // namespace zv::cli::commands::oa
