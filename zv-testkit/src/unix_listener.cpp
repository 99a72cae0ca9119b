#include <zv/testkit/unix_listener.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <stdexcept>
#include <string_view>

#include <zv/platform/local_socket.hpp>

namespace zv::testkit {

namespace {

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

struct Lock {
  int fd = -1;
  bool made = false;  // the file was made by a server of the test kit, so it goes with the lock
};

// What a server of the test kit writes in a lock file it makes, before it tries the lock: a
// server that wins the lock on a file another one made (both started at once) then knows that
// the file is the kit's and removes it as it stops, as it leaves a user's empty file.
constexpr std::string_view lock_mark = "zv-testkit lock\n";

// Whether the file open at `fd` holds lock_mark and nothing else.
bool marked(int fd) {
  char buf[lock_mark.size() + 1];
  const auto n = ::pread(fd, buf, sizeof buf, 0);
  return n == static_cast<ssize_t>(lock_mark.size()) && std::string_view(buf, lock_mark.size()) == lock_mark;
}

// Takes the lock file beside the socket without waiting: the descriptor, or why not ("busy"
// when another server holds it). A holder removes the file it made before it lets go, so a lock
// taken on a file that is no longer the one at `lock_path` is taken again on the new one.
std::expected<Lock, std::string> take_lock(const std::string& lock_path) {
  for (;;) {
    constexpr int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    bool made = true;
    int fd = ::open(lock_path.c_str(), flags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 && ::write(fd, lock_mark.data(), lock_mark.size()) != static_cast<ssize_t>(lock_mark.size())) {
      const int err = errno;
      ::close(fd);
      ::unlink(lock_path.c_str());
      return std::unexpected("cannot write " + lock_path + ": " + std::strerror(err));
    }
    if (fd < 0 && errno == EEXIST) {
      made = false;
      fd = ::open(lock_path.c_str(), flags);
      if (fd < 0 && errno == ENOENT) continue;  // its holder removed it meanwhile
    }
    if (fd < 0) return std::unexpected("cannot open " + lock_path + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return std::unexpected(std::string("busy"));
      return std::unexpected("cannot lock " + lock_path + ": " + std::strerror(err));
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::lstat(lock_path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      // An empty file of the user's that happens to bear the name is used, and never removed;
      // anything else that is not a lock file the kit made is neither.
      if (!S_ISREG(held.st_mode) || held.st_uid != ::getuid()) {
        ::close(fd);
        return std::unexpected(lock_path + " is not a lock file of this user");
      }
      made = made || marked(fd);
      if (!made && held.st_size != 0) {
        ::close(fd);
        return std::unexpected(lock_path + " is not a lock file of this user");
      }
      return Lock{fd, made};
    }
    ::close(fd);
  }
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
    release_lock();
    throw std::runtime_error("cannot listen on " + path_ + ": " + why);
  };
  // The lock beside the path is held for the server's life: two servers started at once on one
  // path would otherwise both find its old socket unanswered, and the second would remove the
  // first one's fresh socket and put its own there.
  auto lock = take_lock(path_ + ".lock");
  if (!lock) {
    if (lock.error() != "busy") fail(lock.error());
    const auto live = platform::local_socket::answers(path_);
    fail(live && *live ? "another server answers there" : "another server is starting there");
  }
  lock_fd_ = lock->fd;
  lock_made_ = lock->made;
  // Only a socket of this user that nobody answers on is replaced. Anything else at the path is
  // left as it is: a file given as the path by mistake, a symbolic link (bind would not follow
  // it, and where it points is not ours to decide), another user's socket, a live server.
  struct stat there {};
  if (::lstat(path_.c_str(), &there) == 0) {
    if (S_ISLNK(there.st_mode)) fail("a symbolic link is there, not a socket; it is left as it is");
    if (!S_ISSOCK(there.st_mode)) fail("a file that is not a socket is there; it is left as it is");
    if (there.st_uid != ::getuid()) fail("the socket there belongs to another user");
    const auto live = platform::local_socket::answers(path_);
    if (!live) fail(live.error().cause());
    if (*live) fail("another server answers there");
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) fail(std::strerror(errno));
  } else if (errno != ENOENT) {
    fail(std::strerror(errno));
  }
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) fail(std::strerror(errno));
  struct stat bound {};
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path_.c_str(), 0600) != 0 ||
      ::stat(path_.c_str(), &bound) != 0 || ::listen(listen_fd_, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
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
  release_lock();
}

void UnixListener::release_lock() {
  if (lock_fd_ < 0) return;
  // Removed while still held, so that a server that opened it meanwhile sees that its lock is
  // on a file that has gone and takes the next one; a file no server of the kit made is not its
  // to remove. The mark is looked at again: the server that made the file may have written it
  // only after this one took the lock.
  if (lock_made_ || marked(lock_fd_)) ::unlink((path_ + ".lock").c_str());
  ::close(lock_fd_);
  lock_fd_ = -1;
}

}  // namespace zv::testkit
