#pragma once
// Replacing a file whole, so that a reader sees either the old or the new content.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace zv::platform::files {

// Writes `content` to a new file in the folder of `path` (created with mode 0600 by mkstemp),
// flushes it to disk and renames it over `path`. When `path` is a symbolic link the file it
// points to is replaced and the link kept. The folder must exist. On failure `path` is left
// as it was and the system's error text is returned.
std::expected<void, std::string> write_private_file_atomic(const std::filesystem::path& path,
                                                           std::string_view content);

// The same for a file that others may read: the new file gets the mode a plain create with
// 0644 would give it (the process's umask applies). The error is the errno value.
std::expected<void, int> write_shared_file_atomic(const std::filesystem::path& path, std::string_view content);

// Why a bounded read failed: the system's errno value, or the file was larger than allowed.
struct ReadFailure {
  int error = 0;  // 0 when too_large
  bool too_large = false;
};

// Reads the whole file at `path`, refusing it as soon as more than `limit` bytes have come (so
// that /dev/zero or a huge file ends with an error, not with all memory taken). `progress`,
// when given, is told the bytes read so far after each read.
std::expected<std::string, ReadFailure> read_file_bounded(const std::filesystem::path& path, std::size_t limit,
                                                          const std::function<void(std::size_t)>& progress = {});

// Removes the temporaries that write_private_file_atomic left beside `path` when its process
// died before the rename. Safe only while no other writer of `path` is at work, that is under
// the lock every writer of `path` holds.
void remove_stale_temporaries(const std::filesystem::path& path);

// An exclusive advisory lock (flock) on a lock file, held until the object is destroyed or the
// process ends, whichever comes first.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
  bool held() const { return fd_ >= 0; }

 private:
  friend std::expected<FileLock, std::string> lock_file(const std::filesystem::path& path);
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Opens `path` (created 0600 when missing; its folder must exist) and waits until no other
// process holds its lock. The lock file stays: removing it would let two processes lock two
// different files of one name.
std::expected<FileLock, std::string> lock_file(const std::filesystem::path& path);

}  // namespace zv::platform::files
