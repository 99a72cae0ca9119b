#pragma once
// What a test of a file writer needs to see what the writer leaves behind when the disk fills
// up, or under a umask that lets anyone write, without a mount or a privilege: each holds for
// the whole process (and the programs it starts) while its object lives.

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

namespace zv::testkit {

// Writes that would make a file of this process longer than `bytes` fail (EFBIG) as writes to
// a full disk fail: a writer that has already emptied the file it replaces leaves a prefix.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // The signal a write past the limit raises would end the process; ignored, the write fails.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = old_;
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
};

// The process's umask set to `mask` while the object lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

// The permission bits of the file at `path` (the link's target for a link).
inline unsigned file_mode(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) return 0;
  return static_cast<unsigned>(st.st_mode & 07777);
}

}  // namespace zv::testkit
