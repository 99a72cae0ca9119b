#pragma once
// The listening end of the test kit's servers on a Unix socket: a thread accepts connections
// and hands each one from a process of this user to the server; others are closed at once.

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace zv::testkit {

class UnixListener {
 public:
  // Listens on `path` (a stale socket there is replaced; the socket is 0600). `on_peer` gets
  // each accepted descriptor on the accepting thread and owns it. Throws std::runtime_error
  // when the socket cannot be set up.
  UnixListener(std::string path, std::function<void(int fd)> on_peer);
  ~UnixListener();
  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;

  const std::string& path() const { return path_; }
  // Stops accepting and removes the socket; no `on_peer` call runs after it returns.
  void stop();

 private:
  void accept_loop();
  std::string path_;
  std::function<void(int)> on_peer_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread acceptor_;
  bool stopped_ = false;
};

}  // namespace zv::testkit
