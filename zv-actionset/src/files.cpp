#include <zv/actionset/files.hpp>

#include <sys/stat.h>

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
  struct stat old {};
  const bool existed = ::stat(path.c_str(), &old) == 0;
  auto written = zv::platform::files::write_private_file_atomic(path, content);
  if (!written) return written;
  // The temporary file was private; give the result the mode a plain file of the user has.
  mode_t mode = existed ? (old.st_mode & 07777) : 0666;
  if (!existed) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  if (::chmod(path.c_str(), mode) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

}  // namespace zv::actionset::files
