#include <zv/testkit/foreign_server.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>


namespace zv::testkit {
namespace {

sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const auto& s = path.native();
  if (s.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + s);
  std::memcpy(addr.sun_path, s.data(), s.size());
  return addr;
}

// A client of the socket at `addr`, connected without waiting; -1 when it is not let in.
int connect_to(const sockaddr_un& addr) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

ForeignServer::ForeignServer(std::filesystem::path path, bool full) : path_(std::move(path)) {
  const auto addr = address_of(path_);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  struct stat st {};
  // A backlog of 0 holds one connection: the one that fills it.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd_, full ? 0 : SOMAXCONN) != 0 || ::stat(path_.c_str(), &st) != 0) {
    const int err = errno;
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot listen on " + path_.string() + ": " + std::strerror(err));
  }
  bound_ = {static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino)};
  if (full) {
    queued_ = connect_to(addr);
    const int turned_away = connect_to(addr);
    if (queued_ < 0 || turned_away >= 0) {
      if (turned_away >= 0) ::close(turned_away);
      release();
      throw std::runtime_error("cannot fill the backlog of " + path_.string());
    }
  }
}

ForeignServer::~ForeignServer() { release(); }

void ForeignServer::release() {
  if (queued_ >= 0) ::close(queued_);
  queued_ = -1;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // The socket file goes only while it is still the one made here.
  if (holds_path()) ::unlink(path_.c_str());
}

bool ForeignServer::holds_path() const {
  struct stat st {};
  return ::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
         std::pair{static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino)} == bound_;
}

bool ForeignServer::reached() const {
  for (int old; (old = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(old);
  const int client = connect_to(address_of(path_));
  if (client < 0) return false;
  // A local connection is queued at the listening socket before connect returns: one that went
  // to this server is there to accept now.
  pollfd p{fd_, POLLIN, 0};
  const bool came = ::poll(&p, 1, 0) == 1;
  const int accepted = came ? ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  // The accepted end is the client's peer: what one sends, the other reads.
  bool same = false;
  if (accepted >= 0) {
    const char b = 'x';
    char got = 0;
    same = ::write(client, &b, 1) == 1 && ::read(accepted, &got, 1) == 1 && got == b;
    ::close(accepted);
  }
  ::close(client);
  return same;
}

}  // namespace zv::testkit
