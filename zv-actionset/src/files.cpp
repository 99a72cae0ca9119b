#include <zv/actionset/files.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <zv/core/unicode.hpp>
#include <zv/platform/files.hpp>

namespace zv::actionset::files {

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path, std::size_t max_bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno != 0 ? errno : ENOENT)));
  std::string text;
  char buf[64 * 1024];
  // Read in pieces so that /dev/zero or a huge file ends at the bound instead of exhausting memory.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    if (text.size() > max_bytes) return std::unexpected(std::string("File too large"));
  }
  if (in.bad()) return std::unexpected(std::string(std::strerror(EIO)));
  if (!zv::core::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view content) {
  return zv::platform::files::write_user_file_atomic(path, content);
}

}  // namespace zv::actionset::files
