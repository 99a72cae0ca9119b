#pragma once
// Replacing a file whole, so that a reader sees either the old or the new content.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zv::platform::files {

// What an atomic write replaces when `path` is a symbolic link.
enum class Links {
  // The link itself, so that nothing is ever written through it: for the files the program
  // keeps for itself (its pid file, caches), where a link can only have been planted.
  replace,
  // The file the link (or chain of links) leads to, the link kept: for a file the user may keep
  // elsewhere (a dotfiles folder), such as the configuration and bond files or a file the user
  // names. A dangling link leads to the file it names, which is created; its folder must exist.
  follow,
};

// Writes `content` to a new file in the folder of the file it replaces (created with mode 0600
// by mkstemp), flushes it to disk and renames it over that file, which then has mode 0600
// whatever it had: for files that hold secrets. `links` says which file a link at `path`
// stands for. The folder must exist. On failure the file is left as it was and the system's
// error text is returned.
//
// Every atomic writer first removes the temporaries that saves of the same file left behind
// (beside the file replaced) when their process was killed before the rename (they may hold a
// secret): a writer keeps its temporary locked until the rename, so one that is not locked has
// no writer any more.
std::expected<void, std::string> write_private_file_atomic(const std::filesystem::path& path, std::string_view content,
                                                           Links links = Links::replace);

// The same for a file others may read: an existing file keeps its mode, a new one gets the
// mode a plain create with 0644 would give it (the process's umask applies). A link is
// followed by default, for a file the user names or keeps with other files of theirs; with
// Links::replace, for a shared file the program keeps for itself, the link goes and the new
// file gets the mode of a new one. The error is the errno value.
std::expected<void, int> write_shared_file_atomic(const std::filesystem::path& path, std::string_view content,
                                                  Links links = Links::follow);

// Why write_shared_file_in_folders failed: the errno value, and whether it came from making
// the file's folders (the folder it names) or from writing the file.
struct SharedWriteFailure {
  int error = 0;
  bool making_folders = false;
};

// write_shared_file_atomic after making the folders of `path` that are missing, for an output
// the user names anywhere.
std::expected<void, SharedWriteFailure> write_shared_file_in_folders(const std::filesystem::path& path,
                                                                     std::string_view content);

// As write_shared_file_atomic, but a new file gets the mode a plain create with 0666 would
// give it (the umask applies). The error is the system's error text.
std::expected<void, std::string> write_user_file_atomic(const std::filesystem::path& path, std::string_view content);

// Moves the file at `path` to `base`, or to `base-2` … `base-99` when that name is taken, never
// replacing a file, and makes the moved file readable only by the user. The new name, or the
// system's error text.
std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path,
                                                             const std::string& base);

// Why a bounded read failed: the system's errno value, the file was larger than allowed, or
// (only from the readers of regular files) the name leads to something else than a file.
struct ReadFailure {
  int error = 0;  // 0 when too_large or not_regular
  bool too_large = false;
  bool not_regular = false;
  // When not_regular, what the name leads to: "FIFO", "socket", "character device", "block
  // device" (or "special file").
  const char* kind = nullptr;
};

// Reads the whole file at `path`, refusing it as soon as more than `limit` bytes have come (so
// that /dev/zero or a huge file ends with an error, not with all memory taken). A file whose size
// is known (a regular file) and above `limit` is refused before a byte is read. `progress`,
// when given, is told the bytes read so far after each read.
std::expected<std::string, ReadFailure> read_file_bounded(const std::filesystem::path& path, std::size_t limit,
                                                          const std::function<void(std::size_t)>& progress = {});

// Reads the file at `path` from its start and hands each piece read (at most 64 KiB) to
// `consume`, so that no more than one piece is held here; `consume` returns false to stop
// reading (the read then succeeds). The bound is read_file_bounded's: a regular file larger
// than `limit` is refused before a byte is read, any other as soon as more than `limit` bytes
// have come.
std::expected<void, ReadFailure> read_file_pieces(const std::filesystem::path& path, std::uint64_t limit,
                                                  const std::function<bool(std::string_view)>& consume);

// read_file_bounded and read_file_pieces for a name that must lead to a regular file, such as
// one that a manifest from outside names: a FIFO, a socket or a device is refused with
// `not_regular` before a byte is read, and the open never waits for a FIFO's writer. A folder
// is refused with EISDIR, as the other readers refuse it.
std::expected<std::string, ReadFailure> read_regular_file_bounded(const std::filesystem::path& path, std::size_t limit,
                                                                  const std::function<void(std::size_t)>& progress = {});
std::expected<void, ReadFailure> read_regular_file_pieces(const std::filesystem::path& path, std::uint64_t limit,
                                                          const std::function<bool(std::string_view)>& consume);

// Opens the file at `path` for reading as the regular readers do: a FIFO, a socket or a device
// is refused with `not_regular` and the open never waits for a FIFO's writer; a folder is
// refused with EISDIR. The descriptor (blocking, close-on-exec) is the caller's to close: for a
// reader that hands the file to a library.
std::expected<int, ReadFailure> open_regular_file(const std::filesystem::path& path);
// The same file as a C stream ("rb"), for a library that takes one; the caller closes it.
std::expected<std::FILE*, ReadFailure> open_regular_stream(const std::filesystem::path& path);

// Why a read failed, as a message names it after the file's name: "a FIFO, not a regular file"
// (and likewise for the other kinds), "larger than allowed", or the system's text for the
// errno value ("No such file or directory"), or what `system_reason` makes of that value when
// given (for a reader whose messages add the number). Readers with a bound of their own word
// that case themselves.
std::string read_failure_reason(const ReadFailure& failure, std::string (*system_reason)(int) = nullptr);

// The end of a file: its last bytes and the offset in the file where they start.
struct FileTail {
  std::string text;
  std::uint64_t offset = 0;
};

// The last `count` bytes of the file at `path` (all of it when it is shorter), read from where
// they start, so that a long file costs no more than `count`. A file that cannot seek (a pipe,
// a device) is read from its start as read_file_bounded reads it, with `count` as the bound.
std::expected<FileTail, ReadFailure> read_file_tail(const std::filesystem::path& path, std::size_t count);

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
// process holds its lock, or until the process's command is stopped (Ctrl+C, SIGTERM; then the
// error "the command was stopped", also when it is stopped already). The lock file stays:
// removing it would let two processes lock two different files of one name.
std::expected<FileLock, std::string> lock_file(const std::filesystem::path& path);

// Which file a name or an open file is (its device and inode) and how long it is: a writer that
// keeps a file open tells by it whether the name still leads to the file it holds.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uintmax_t size = 0;
  bool same_file(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// The identity of the regular file named `path` itself: nothing when it is missing, a link (not
// followed) or anything but a regular file.
std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& path);

// A file open for writing through its descriptor, closed when the object goes. Errors are
// errno values.
class WriteFile {
 public:
  enum class Create {
    new_only,  // an existing file is refused (EEXIST)
    truncate,  // an existing file is emptied
    append,    // writes go to the end; an existing file keeps its content
    // As `append`, for a file the program keeps for itself (a log): a symbolic link at `path`,
    // or a hard link (a file with another name as well), is removed and a new file takes its
    // place, so nothing is ever written into a file that is not the program's own.
    append_own,
  };
  // Creates the file with `mode` (the umask applies) when it is missing.
  static std::expected<WriteFile, int> open(const std::filesystem::path& path, Create how, unsigned mode);

  WriteFile() = default;
  WriteFile(WriteFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  WriteFile& operator=(WriteFile&& other) noexcept;
  WriteFile(const WriteFile&) = delete;
  WriteFile& operator=(const WriteFile&) = delete;
  ~WriteFile();

  // Writes all of `data`, going on after interrupted and partial writes; on failure the
  // number of bytes that did go out is in `written` when given.
  std::expected<void, int> write_all(std::string_view data, std::size_t* written = nullptr);
  // Flushes to disk; a file that cannot be synced (a pipe, /dev/null) counts as flushed.
  std::expected<void, int> sync();
  bool is_open() const { return fd_ >= 0; }
  // The identity of the open file (nothing when closed or when the system cannot tell).
  std::optional<FileIdentity> identity() const;
  // The descriptor, still owned by this object (to hand the file to a child process).
  int descriptor() const { return fd_; }

 private:
  explicit WriteFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Keeps a log that a process writes through its descriptors (a background daemon's standard
// output and error, pointed at its log file) to two files of about `limit` bytes: once the file
// that `fds.front()` writes is the file at `path` and holds more than `limit` bytes, it becomes
// `path` + ".1" (the older one there goes), and every descriptor of `fds` writes to a new file at
// `path` (created 0600, opened as Create::append_own) from then on. True when the log moved;
// false when nothing was to be done (the descriptor writes to another file, a terminal or a
// pipe, or the file is within the limit); the errno value when a step failed, the descriptors
// then writing where they did.
std::expected<bool, int> rotate_log_output(const std::filesystem::path& path, std::uint64_t limit,
                                           std::span<const int> fds);

// Appends `line` to the program's own file at `path` (created with `mode` when missing; opened
// as Create::append_own) in one write, so that writers in other processes never split it.
std::expected<void, int> append_line(const std::filesystem::path& path, std::string_view line, unsigned mode = 0600);

}  // namespace zv::platform::files
