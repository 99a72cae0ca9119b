#pragma once
// The listening end of the test kit's servers on a Unix socket: a thread accepts connections
// and hands each one from a process of this user to the server; others are closed at once.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace zv::testkit {

class UnixListener {
 public:
  // Listens on `path` (the socket is 0600), holding the lock file `<path>.lock` while it runs
  // (made for it, or an empty file of this user's found there, which it leaves when it stops).
  // A socket of this user there that nobody answers on is replaced. Anything else is left as it
  // is and the constructor throws std::runtime_error ("cannot listen on <path>: <why>"): a
  // server that answers there or holds the lock ("another server answers there", "another
  // server is starting there"), a file that is no socket, a symbolic link, another user's
  // socket; so it does when the socket cannot be set up. `on_peer` gets each accepted
  // descriptor on the accepting thread and owns it.
  UnixListener(std::string path, std::function<void(int fd)> on_peer);
  ~UnixListener();
  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;

  const std::string& path() const { return path_; }
  // Stops accepting and removes the socket and the lock file it made; no `on_peer` call runs
  // after it returns.
  void stop();

 private:
  void accept_loop();
  void release_lock();
  std::string path_;
  std::function<void(int)> on_peer_;
  int listen_fd_ = -1;
  int lock_fd_ = -1;
  bool lock_made_ = false;
  int wake_[2] = {-1, -1};
  std::thread acceptor_;
  bool stopped_ = false;
  std::pair<unsigned long, unsigned long> bound_{};  // device and inode of the socket made here
};

}  // namespace zv::testkit
