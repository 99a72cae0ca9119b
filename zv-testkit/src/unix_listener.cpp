#include <zv/testkit/unix_listener.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zv::testkit {

namespace {

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// What stands at `addr` when a bind there found the name taken: a server that answers (whose
// path this server must not take over), or a socket file nobody listens on any more.
enum class Occupant { live, stale, gone };

Occupant probe(const sockaddr_un& addr, std::string& why) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::strerror(errno);
    return Occupant::live;
  }
  const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int err = errno;
  ::close(fd);
  if (rc == 0) {
    why = "another server answers there";
    return Occupant::live;
  }
  if (err == ECONNREFUSED) return Occupant::stale;
  if (err == ENOENT) return Occupant::gone;
  // Not ours to look at (another user's socket, a file that is no socket): leave it alone.
  why = std::strerror(err);
  return Occupant::live;
}

}  // namespace

UnixListener::UnixListener(std::string path, std::function<void(int fd)> on_peer)
    : path_(std::move(path)), on_peer_(std::move(on_peer)) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path_.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + path_);
  std::memcpy(addr.sun_path, path_.data(), path_.size());
  auto fail = [this](const std::string& why) {
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    throw std::runtime_error("cannot listen on " + path_ + ": " + why);
  };
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) fail(std::strerror(errno));
  // A second server on the path of a live one would take the name over and remove it when it
  // stops, leaving the first one running where nobody can reach it: only a socket that nobody
  // answers on is replaced.
  while (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EADDRINUSE) fail(std::strerror(errno));
    std::string why;
    const auto occupant = probe(addr, why);
    if (occupant == Occupant::live) fail(why);
    if (occupant == Occupant::stale && ::unlink(path_.c_str()) != 0 && errno != ENOENT) fail(std::strerror(errno));
  }
  struct stat bound {};
  if (::chmod(path_.c_str(), 0600) != 0 || ::stat(path_.c_str(), &bound) != 0 || ::listen(listen_fd_, 8) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0)
    fail(std::strerror(errno));
  bound_ = {static_cast<unsigned long>(bound.st_dev), static_cast<unsigned long>(bound.st_ino)};
  acceptor_ = std::thread([this] { accept_loop(); });
}

UnixListener::~UnixListener() { stop(); }

void UnixListener::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!same_user(fd)) {
      ::close(fd);
      continue;
    }
    on_peer_(fd);
  }
}

void UnixListener::stop() {
  if (stopped_) return;
  stopped_ = true;
  const char b = 1;
  (void)!::write(wake_[1], &b, 1);
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  // The name is removed only while it is still this server's socket: one that a later server
  // made there after this one's file was removed stays.
  struct stat now {};
  if (::stat(path_.c_str(), &now) == 0 &&
      std::pair{static_cast<unsigned long>(now.st_dev), static_cast<unsigned long>(now.st_ino)} == bound_)
    ::unlink(path_.c_str());
}

}  // namespace zv::testkit
