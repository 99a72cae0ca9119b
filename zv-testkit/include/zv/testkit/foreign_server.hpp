#pragma once
// A server of another program on a Unix socket, for tests of what this system's servers do when
// they find one at their path: it listens there without the lock beside the path that this
// system's servers hold, and accepts nobody until asked (the kernel queues who connects).

#include <filesystem>
#include <utility>

namespace zv::testkit {

class ForeignServer {
 public:
  // Listens at `path` (nothing may be there). With `full`, one connection that nobody accepts
  // takes up its backlog, so that a further one is turned away as busy (EAGAIN), as at a server
  // under load. Throws std::runtime_error when the socket cannot be set up.
  explicit ForeignServer(std::filesystem::path path, bool full = false);
  ~ForeignServer();
  ForeignServer(const ForeignServer&) = delete;
  ForeignServer& operator=(const ForeignServer&) = delete;

  // The file at the path is still the socket this server made.
  bool holds_path() const;
  // A client that connects at the path now reaches this server: its connection is the one this
  // server accepts. What was queued before is taken out first, so the backlog has room after.
  bool reached() const;

 private:
  void release();
  std::filesystem::path path_;
  int fd_ = -1;
  int queued_ = -1;  // the connection that fills the backlog, with `full`
  std::pair<unsigned long, unsigned long> bound_{};  // device and inode of the socket made here
};

}  // namespace zv::testkit
