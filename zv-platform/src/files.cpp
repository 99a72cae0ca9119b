#include <zv/platform/files.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace zv::platform::files {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int err) { return std::string(std::strerror(err)); }

// Temporaries are named so that a later save can tell them from anything else in the folder.
std::string temporary_prefix(const fs::path& target) { return "." + target.filename().string() + ".tmp-"; }

constexpr std::size_t temporary_suffix = 6;  // mkstemp's XXXXXX

}  // namespace

namespace {

std::expected<void, int> write_file_atomic(const fs::path& path, std::string_view content, bool shared) {
  if (path.empty()) return std::unexpected(ENOENT);
  fs::path target = path;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    auto resolved = fs::weakly_canonical(path, ec);
    if (!ec) target = resolved;
  }
  fs::path dir = target.parent_path();
  std::string tmpl = (dir.empty() ? fs::path(".") : dir) / (temporary_prefix(target) + "XXXXXX");
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return std::unexpected(errno);
  auto fail = [&](int err) -> std::expected<void, int> {
    if (fd >= 0) ::close(fd);
    ::unlink(name.data());
    return std::unexpected(err);
  };
  if (shared) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0644 & ~mask) != 0) return fail(errno);
  }
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    fd = -1;
    return fail(errno);
  }
  fd = -1;
  if (::rename(name.data(), target.c_str()) != 0) return fail(errno);
  // The rename itself is durable only once the folder is synced; a failure here loses
  // nothing that the rename has not already made visible.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_private_file_atomic(const fs::path& path, std::string_view content) {
  auto written = write_file_atomic(path, content, false);
  if (!written) return std::unexpected(errno_text(written.error()));
  return {};
}

std::expected<void, std::string> write_user_file_atomic(const fs::path& path, std::string_view content) {
  struct stat old {};
  const bool existed = ::stat(path.c_str(), &old) == 0;
  auto written = write_private_file_atomic(path, content);
  if (!written) return written;
  // The temporary file was private; give the result the mode a plain file of the user has.
  mode_t mode = existed ? (old.st_mode & 07777) : 0666;
  if (!existed) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  if (::chmod(path.c_str(), mode) != 0) return std::unexpected(errno_text(errno));
  return {};
}

std::expected<fs::path, std::string> move_aside(const fs::path& path, const std::string& base) {
  for (int n = 1; n < 100; ++n) {
    const fs::path aside = n == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
    // A link never replaces an earlier copy, as a rename would.
    if (::link(path.c_str(), aside.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(errno_text(errno));
    }
    (void)::chmod(aside.c_str(), 0600);
    if (::unlink(path.c_str()) != 0) {
      const int err = errno;
      (void)::unlink(aside.c_str());
      return std::unexpected(errno_text(err));
    }
    return aside;
  }
  return std::unexpected(errno_text(EEXIST));
}

std::expected<void, int> write_shared_file_atomic(const fs::path& path, std::string_view content) {
  return write_file_atomic(path, content, true);
}

std::expected<std::string, ReadFailure> read_file_bounded(const fs::path& path, std::size_t limit,
                                                          const std::function<void(std::size_t)>& progress) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ReadFailure{errno});
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(ReadFailure{err});
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > limit - text.size()) {
      ::close(fd);
      return std::unexpected(ReadFailure{0, true});
    }
    text.append(buf, static_cast<std::size_t>(n));
    if (progress) progress(text.size());
  }
  ::close(fd);
  return text;
}

void remove_stale_temporaries(const fs::path& path) {
  fs::path target = path;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    auto resolved = fs::weakly_canonical(path, ec);
    if (!ec) target = resolved;
  }
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string prefix = temporary_prefix(target);
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + temporary_suffix || !name.starts_with(prefix)) continue;
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    fs::remove(entry.path(), ec);
  }
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<FileLock, std::string> lock_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(errno_text(errno));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return std::unexpected(errno_text(err));
  }
  return FileLock(fd);
}

std::expected<WriteFile, int> WriteFile::open(const fs::path& path, Create how, unsigned mode) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  switch (how) {
    case Create::new_only: flags |= O_EXCL; break;
    case Create::truncate: flags |= O_TRUNC; break;
    case Create::append: flags |= O_APPEND; break;
  }
  const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
  if (fd < 0) return std::unexpected(errno);
  return WriteFile(fd);
}

WriteFile& WriteFile::operator=(WriteFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WriteFile::~WriteFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, int> WriteFile::write_all(std::string_view data, std::size_t* written) {
  std::size_t at = 0;
  while (at < data.size()) {
    const auto n = ::write(fd_, data.data() + at, data.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      if (written != nullptr) *written = at;
      return std::unexpected(e);
    }
    at += static_cast<std::size_t>(n);
  }
  if (written != nullptr) *written = at;
  return {};
}

std::expected<void, int> WriteFile::sync() {
  if (::fsync(fd_) != 0 && errno != EINVAL) return std::unexpected(errno);
  return {};
}

std::expected<void, int> append_line(const fs::path& path, std::string_view line, unsigned mode) {
  auto file = WriteFile::open(path, WriteFile::Create::append, mode);
  if (!file) return std::unexpected(file.error());
  const auto n = ::write(file->fd_, line.data(), line.size());
  if (n < 0) return std::unexpected(errno);
  if (static_cast<std::size_t>(n) != line.size()) return std::unexpected(EIO);
  return {};
}

}  // namespace zv::platform::files
