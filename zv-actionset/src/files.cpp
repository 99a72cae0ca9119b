#include <zv/actionset/files.hpp>

#include <zv/core/unicode.hpp>
#include <zv/platform/files.hpp>

namespace zv::actionset::files {

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // A huge file ends at the bound instead of exhausting memory; a FIFO or a device is refused
  // at once, never waited on.
  auto read = zv::platform::files::read_regular_file_bounded(path, max_bytes);
  if (!read && read.error().too_large) return std::unexpected(std::string("File too large"));
  if (!read) return std::unexpected(zv::platform::files::read_failure_reason(read.error()));
  if (!zv::core::is_valid_utf8(*read)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*read);
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view content) {
  return zv::platform::files::write_user_file_atomic(path, content);
}

}  // namespace zv::actionset::files
