#include <zv/platform/files.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include <zv/core/async.hpp>
#include <zv/core/async_stop.hpp>

namespace zv::platform::files {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int err) { return std::string(std::strerror(err)); }

// Temporaries are named so that a later save can tell them from anything else in the folder.
std::string temporary_prefix(const fs::path& target) { return "." + target.filename().string() + ".tmp-"; }

constexpr std::size_t temporary_suffix = 6;  // mkstemp's XXXXXX

}  // namespace

namespace {

// The most links followed from one name, as the kernel allows (its ELOOP bound).
constexpr int max_links_followed = 40;

// The file a write of `path` replaces (see Links). A link's text is read relative to the link's
// folder, as the kernel reads it; what cannot be looked at is taken as it stands, and the write
// then reports why.
std::expected<fs::path, int> write_target(const fs::path& path, Links links) {
  if (links == Links::replace) return path;
  fs::path at = path;
  for (int followed = 0; followed <= max_links_followed; ++followed) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
    const fs::path text = fs::read_symlink(at, ec);
    if (ec) return std::unexpected(ec.value());
    at = text.is_absolute() ? text : at.parent_path() / text;
  }
  return std::unexpected(ELOOP);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the temporaries beside `target` whose writer is gone. A writer holds an exclusive
// lock on its temporary from its creation to its rename, and the lock ends with its process, so
// a temporary that can be locked here was left by a save that was killed before its rename.
void remove_abandoned_temporaries(const fs::path& target) {
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string prefix = temporary_prefix(target);
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + temporary_suffix || !name.starts_with(prefix)) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {};
    struct stat named {};
    // The name is checked again once locked: its writer may have renamed it over the target
    // in the meantime, and that file is no temporary any more.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(entry.path().c_str(), &named) == 0 && same_file(held, named))
      ::unlink(entry.path().c_str());
    ::close(fd);
  }
}

// A new temporary beside `target`, locked for its writer (see remove_abandoned_temporaries).
// Its descriptor, with its name in `name`; the errno value on failure.
std::expected<int, int> create_locked_temporary(const fs::path& target, std::vector<char>& name) {
  const fs::path dir = target.parent_path();
  const std::string tmpl = (dir.empty() ? fs::path(".") : dir) / (temporary_prefix(target) + "XXXXXX");
  for (int attempt = 0; attempt < 8; ++attempt) {
    name.assign(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    // Between its creation and this lock another writer's clean-up may have taken it for an
    // abandoned one and removed it; then it is made again.
    struct stat held {};
    struct stat named {};
    int err = 0;
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        err = errno;
        break;
      }
    }
    if (err == 0 && ::fstat(fd, &held) == 0 && ::lstat(name.data(), &named) == 0 && same_file(held, named)) return fd;
    ::close(fd);
    if (err != 0) {
      ::unlink(name.data());
      return std::unexpected(err);
    }
  }
  return std::unexpected(EEXIST);
}

mode_t with_umask(mode_t mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

// `fresh`: none gives the file the temporary's 0600 whatever the old one had (a secret).
// Otherwise the file replaced keeps the mode its user gave it (an output kept 0600 stays
// private), and a new one gets `fresh` as a plain create would (the umask applies).
std::expected<void, int> write_file_atomic(const fs::path& path, std::string_view content, std::optional<mode_t> fresh,
                                           Links links) {
  if (path.empty()) return std::unexpected(ENOENT);
  const auto resolved = write_target(path, links);
  if (!resolved) return std::unexpected(resolved.error());
  const fs::path& target = *resolved;
  const fs::path dir = target.parent_path();
  std::optional<mode_t> mode;
  if (fresh) {
    struct stat old {};
    // A link that is replaced lends the file nothing, not even the mode of the file it leads to.
    const bool kept = links == Links::follow ? ::stat(target.c_str(), &old) == 0
                                             : ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    mode = kept ? (old.st_mode & 07777) : with_umask(*fresh);
  }
  remove_abandoned_temporaries(target);
  std::vector<char> name;
  auto created = create_locked_temporary(target, name);
  if (!created) return std::unexpected(created.error());
  const int fd = *created;
  // The descriptor, and with it the lock, stays until the rename is done.
  auto fail = [&](int err) -> std::expected<void, int> {
    ::unlink(name.data());
    ::close(fd);
    return std::unexpected(err);
  };
  if (mode && ::fchmod(fd, *mode) != 0) return fail(errno);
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
  if (::rename(name.data(), target.c_str()) != 0) return fail(errno);
  ::close(fd);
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

std::expected<void, std::string> write_private_file_atomic(const fs::path& path, std::string_view content,
                                                           Links links) {
  auto written = write_file_atomic(path, content, std::nullopt, links);
  if (!written) return std::unexpected(errno_text(written.error()));
  return {};
}

std::expected<void, std::string> write_user_file_atomic(const fs::path& path, std::string_view content) {
  auto written = write_file_atomic(path, content, 0666, Links::follow);
  if (!written) return std::unexpected(errno_text(written.error()));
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

std::expected<void, int> write_shared_file_atomic(const fs::path& path, std::string_view content, Links links) {
  return write_file_atomic(path, content, 0644, links);
}

std::expected<void, SharedWriteFailure> write_shared_file_in_folders(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(SharedWriteFailure{.error = ec.value(), .making_folders = true});
  }
  auto written = write_shared_file_atomic(path, content);
  if (!written) return std::unexpected(SharedWriteFailure{.error = written.error()});
  return {};
}

namespace {

constexpr std::size_t read_piece_bytes = 65536;

// A file open for reading, closed when the object goes; its size when it is a regular file.
class Opened {
 public:
  Opened(int fd, std::optional<std::uint64_t> size) : fd_(fd), size_(size) {}
  Opened(Opened&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  Opened& operator=(Opened&&) = delete;
  ~Opened() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  const std::optional<std::uint64_t>& size() const { return size_; }

 private:
  int fd_;
  std::optional<std::uint64_t> size_;
};

// Which files a reader takes.
enum class Kinds {
  any,           // whatever the name leads to: a pipe or a device is read until it ends
  regular_only,  // a regular file only; anything else is refused without waiting or reading
};

const char* kind_name(mode_t mode) {
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
  return "special file";
}

std::expected<Opened, ReadFailure> open_for_reading(const fs::path& path, Kinds kinds = Kinds::any) {
  // Opening a FIFO waits for its writer unless it is opened non-blocking.
  const int flags = O_RDONLY | O_CLOEXEC | (kinds == Kinds::regular_only ? O_NONBLOCK : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    const int err = errno;
    // A socket cannot be opened at all (ENXIO); it is named as what it is.
    struct stat named {};
    if (kinds == Kinds::regular_only && err == ENXIO && ::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
      return std::unexpected(ReadFailure{.not_regular = true, .kind = kind_name(named.st_mode)});
    return std::unexpected(ReadFailure{err});
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(ReadFailure{err});
  }
  if (kinds == Kinds::regular_only && !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return std::unexpected(ReadFailure{EISDIR});
    return std::unexpected(ReadFailure{.not_regular = true, .kind = kind_name(st.st_mode)});
  }
  if (kinds == Kinds::regular_only && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(ReadFailure{err});
  }
  return Opened(fd, S_ISREG(st.st_mode) ? std::optional(static_cast<std::uint64_t>(st.st_size)) : std::nullopt);
}

// Reads `fd` from where it stands to its end (or until `consume` says stop), refusing more
// than `limit` bytes.
std::expected<void, ReadFailure> read_pieces(int fd, std::uint64_t limit,
                                             const std::function<bool(std::string_view)>& consume) {
  std::vector<char> buf(read_piece_bytes);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFailure{errno});
    }
    if (n == 0) return {};
    if (static_cast<std::uint64_t>(n) > limit - total) return std::unexpected(ReadFailure{0, true});
    total += static_cast<std::uint64_t>(n);
    if (!consume(std::string_view(buf.data(), static_cast<std::size_t>(n)))) return {};
  }
}

std::expected<void, ReadFailure> read_pieces_of(const fs::path& path, Kinds kinds, std::uint64_t limit,
                                                const std::function<bool(std::string_view)>& consume) {
  auto opened = open_for_reading(path, kinds);
  if (!opened) return std::unexpected(opened.error());
  // The size says at once what reading up to the bound would only find out at the bound.
  if (opened->size() && *opened->size() > limit) return std::unexpected(ReadFailure{0, true});
  return read_pieces(opened->fd(), limit, consume);
}

std::expected<std::string, ReadFailure> read_bounded(const fs::path& path, Kinds kinds, std::size_t limit,
                                                     const std::function<void(std::size_t)>& progress) {
  auto opened = open_for_reading(path, kinds);
  if (!opened) return std::unexpected(opened.error());
  if (opened->size() && *opened->size() > limit) return std::unexpected(ReadFailure{0, true});
  std::string text;
  // One allocation of the right size, where growing by doubling would take up to twice as much.
  if (opened->size()) text.reserve(static_cast<std::size_t>(*opened->size()));
  auto read = read_pieces(opened->fd(), limit, [&](std::string_view piece) {
    text.append(piece);
    if (progress) progress(text.size());
    return true;
  });
  if (!read) return std::unexpected(read.error());
  return text;
}

}  // namespace

std::expected<void, ReadFailure> read_file_pieces(const fs::path& path, std::uint64_t limit,
                                                  const std::function<bool(std::string_view)>& consume) {
  return read_pieces_of(path, Kinds::any, limit, consume);
}

std::expected<std::string, ReadFailure> read_file_bounded(const fs::path& path, std::size_t limit,
                                                          const std::function<void(std::size_t)>& progress) {
  return read_bounded(path, Kinds::any, limit, progress);
}

std::expected<void, ReadFailure> read_regular_file_pieces(const fs::path& path, std::uint64_t limit,
                                                          const std::function<bool(std::string_view)>& consume) {
  return read_pieces_of(path, Kinds::regular_only, limit, consume);
}

std::expected<std::string, ReadFailure> read_regular_file_bounded(const fs::path& path, std::size_t limit,
                                                                  const std::function<void(std::size_t)>& progress) {
  return read_bounded(path, Kinds::regular_only, limit, progress);
}

std::expected<int, ReadFailure> open_regular_file(const fs::path& path) {
  auto opened = open_for_reading(path, Kinds::regular_only);
  if (!opened) return std::unexpected(opened.error());
  return opened->release();
}

std::expected<std::FILE*, ReadFailure> open_regular_stream(const fs::path& path) {
  auto fd = open_regular_file(path);
  if (!fd) return std::unexpected(fd.error());
  std::FILE* file = ::fdopen(*fd, "rb");
  if (!file) {
    const int err = errno;
    ::close(*fd);
    return std::unexpected(ReadFailure{err});
  }
  return file;
}

std::string read_failure_reason(const ReadFailure& failure, std::string (*system_reason)(int)) {
  if (failure.not_regular)
    return "a " + std::string(failure.kind ? failure.kind : "special file") + ", not a regular file";
  if (failure.too_large) return "larger than allowed";
  if (system_reason) return system_reason(failure.error);
  return std::generic_category().message(failure.error);
}

std::expected<FileTail, ReadFailure> read_file_tail(const fs::path& path, std::size_t count) {
  auto opened = open_for_reading(path);
  if (!opened) return std::unexpected(opened.error());
  FileTail tail;
  const int fd = opened->fd();
  if (opened->size() && *opened->size() > count) {
    tail.offset = *opened->size() - count;
    if (::lseek(fd, static_cast<off_t>(tail.offset), SEEK_SET) < 0) return std::unexpected(ReadFailure{errno});
  }
  if (opened->size()) tail.text.reserve(static_cast<std::size_t>(*opened->size() - tail.offset));
  // What the file grows by while this reads is left for later: only `count` bytes are taken.
  const bool seekable = opened->size().has_value();
  auto read =
      read_pieces(fd, seekable ? std::numeric_limits<std::uint64_t>::max() : count, [&](std::string_view piece) {
        const std::size_t room = count - tail.text.size();
        tail.text.append(piece.substr(0, room));
        return !seekable || tail.text.size() < count;
      });
  if (!read) return std::unexpected(read.error());
  return tail;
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

namespace {

// flock(LOCK_EX) until it holds, past the interruptions of signals: 0, or the error.
int lock_exclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

std::expected<FileLock, std::string> lock_file(const fs::path& path) {
  const auto stop = zv::core::command_stop_token();
  if (stop.stop_requested()) return std::unexpected(std::string("the command was stopped"));
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(errno_text(errno));
  int busy = 0;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    busy = errno;
    break;
  }
  if (busy == 0) return FileLock(fd);
  if (busy != EWOULDBLOCK) {
    ::close(fd);
    return std::unexpected(errno_text(busy));
  }
  // Another process holds it: wait as long as it takes, unless the command is stopped. The wait
  // owns the descriptor: one given up on lets the lock go as soon as it gets it.
  auto wait = [held = FileLock(fd)]() mutable -> std::expected<FileLock, int> {
    if (const int err = lock_exclusive(held.fd_); err != 0) return std::unexpected(err);
    return std::move(held);
  };
  auto waited = zv::core::run_blocking_sync(std::move(wait));
  if (!waited) return std::unexpected(std::string("the command was stopped"));
  if (!*waited) return std::unexpected(errno_text(waited->error()));
  return std::move(**waited);
}

std::expected<WriteFile, int> WriteFile::open(const fs::path& path, Create how, unsigned mode) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  switch (how) {
    case Create::new_only:
      flags |= O_EXCL;
      break;
    case Create::truncate:
      flags |= O_TRUNC;
      break;
    case Create::append:
      flags |= O_APPEND;
      break;
    case Create::append_own:
      flags |= O_APPEND | O_NOFOLLOW;
      break;
  }
  int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
  int err = fd < 0 ? errno : 0;
  if (how != Create::append_own) {
    if (fd < 0) return std::unexpected(err);
    return WriteFile(fd);
  }
  // A link where the program's own file belongs is no file of ours: a symbolic link (refused by
  // O_NOFOLLOW) or a hard link (a regular file with another name as well, which could be any
  // file of the user's). The name goes, and a new file takes its place; a few times, as another
  // process may plant it again or create the file. The other file is never written.
  for (int attempt = 0;; ++attempt) {
    struct stat st {};
    const bool planted = fd >= 0 ? ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1
                                 : err == ELOOP && !(::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode));
    if (!planted) break;
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
      err = EMLINK;
    }
    if (attempt == 3) break;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno);
    fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    err = fd < 0 ? errno : 0;
  }
  if (fd < 0) return std::unexpected(err);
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

namespace {

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{.device = static_cast<std::uint64_t>(st.st_dev),
                      .inode = static_cast<std::uint64_t>(st.st_ino),
                      .size = static_cast<std::uintmax_t>(st.st_size)};
}

}  // namespace

std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return identity_of(st);
}

std::optional<FileIdentity> WriteFile::identity() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return identity_of(st);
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
  auto file = WriteFile::open(path, WriteFile::Create::append_own, mode);
  if (!file) return std::unexpected(file.error());
  const auto n = ::write(file->descriptor(), line.data(), line.size());
  if (n < 0) return std::unexpected(errno);
  if (static_cast<std::size_t>(n) != line.size()) return std::unexpected(EIO);
  return {};
}

}  // namespace zv::platform::files

namespace zv::platform::files {

std::expected<bool, int> rotate_log_output(const fs::path& path, std::uint64_t limit, std::span<const int> fds) {
  if (fds.empty()) return false;
  struct stat out {};
  struct stat named {};
  if (::fstat(fds.front(), &out) != 0) return std::unexpected(errno);
  if (!S_ISREG(out.st_mode) || static_cast<std::uint64_t>(out.st_size) <= limit) return false;
  // Only the log itself moves: output sent to another file is the user's to keep.
  if (::lstat(path.c_str(), &named) != 0 || !same_file(out, named)) return false;
  const fs::path older = fs::path(path.string() + ".1");
  if (::rename(path.c_str(), older.c_str()) != 0) return std::unexpected(errno);
  auto fresh = WriteFile::open(path, WriteFile::Create::append_own, 0600);
  if (!fresh) return std::unexpected(fresh.error());
  for (const int fd : fds) {
    while (::dup2(fresh->descriptor(), fd) < 0) {
      if (errno != EINTR) return std::unexpected(errno);
    }
  }
  return true;
}

}  // namespace zv::platform::files
