// The Linux side of local sockets: AF_UNIX stream sockets, flock for the one-server rule and
// SO_PEERCRED for the peer check.
#include <zv/platform/local_socket.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <zv/platform/folders.hpp>

namespace zv::platform::local_socket {
namespace {

constexpr auto nothrow = asio::experimental::as_tuple(asio::use_awaitable);

std::error_code last_error() { return {errno, std::system_category()}; }

LocalError make_error(LocalError::Kind kind, const std::filesystem::path& path,
                      std::error_code ec = {}, std::string detail = {}) {
  return LocalError{kind, ec, path.string(), std::move(detail)};
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const auto& s = path.native();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.data(), s.size());
  return true;
}

std::optional<ucred> peer_credentials(Socket& socket) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred;
}

// A socket file of this user's: what may be removed as a dead server's leftover.
bool own_socket(const struct stat& st) { return S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid(); }

// A folder we can trust to hold our sockets: ours, and nobody else may write in it.
bool private_folder(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::geteuid() && (st.st_mode & 0022) == 0;
}

}  // namespace

std::string LocalError::message() const {
  switch (kind) {
    case Kind::no_folder:
      return "cannot prepare the socket folder: " + detail;
    case Kind::not_found:
      return "no server at " + path;
    case Kind::refused:
      return "no server at " + path + " (stale socket)";
    case Kind::busy:
      return "server at " + path + " is busy";
    case Kind::in_use:
      return "another server already serves " + path;
    case Kind::live:
      return "another server answers at " + path;
    case Kind::peer_uid:
      return "peer at " + path + " runs under another user";
    case Kind::timed_out:
      return "timed out connecting to " + path;
    case Kind::io:
      return path.empty() ? cause() : path + ": " + cause();
  }
  return cause();
}

std::string LocalError::cause() const {
  switch (kind) {
    case Kind::no_folder:
      return "cannot prepare the socket folder: " + detail;
    case Kind::not_found:
      return "no server is listening there";
    case Kind::refused:
      return "a stale socket with no server behind it";
    case Kind::busy:
      return "the server is busy";
    case Kind::in_use:
      return "another server is already listening there";
    case Kind::live:
      return "another server answers there";
    case Kind::peer_uid:
      return "the peer runs under another user";
    case Kind::timed_out:
      return "the connection timed out";
    case Kind::io:
      break;
  }
  if (!detail.empty()) return detail;
  return code ? code.message() : std::string{};
}

LocalResult<std::filesystem::path> runtime_dir() {
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
    std::filesystem::path p{x};
    if (p.is_absolute() && private_folder(p)) return p;
  }
  auto home = folders::home_dir();
  if (!home) return std::unexpected(make_error(LocalError::Kind::no_folder, {}, {}, folders::message(home.error())));
  auto dir = *home / ".zentravoke" / "run";
  if (auto made = folders::create_private_dirs(dir); !made)
    return std::unexpected(make_error(LocalError::Kind::no_folder, dir, {}, made.error()));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::geteuid())
    return std::unexpected(make_error(LocalError::Kind::no_folder, dir, {}, dir.string() + " is not ours"));
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(make_error(LocalError::Kind::no_folder, dir, last_error(), dir.string() + ": " + last_error().message()));
  return dir;
}

LocalResult<std::filesystem::path> socket_path(std::string_view name) {
  auto dir = runtime_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / (std::string(name) + ".sock");
}

bool exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

LocalResult<bool> answers(const std::filesystem::path& path) {
  sockaddr_un addr{};
  if (!fill_address(path, addr))
    return std::unexpected(make_error(LocalError::Kind::io, path, std::make_error_code(std::errc::filename_too_long)));
  // Without waiting: a server whose backlog is full is still there (EAGAIN), and a blocking
  // connection would wait for it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(make_error(LocalError::Kind::io, path, last_error()));
  const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const auto ec = last_error();
  ::close(fd);
  if (rc == 0 || ec == std::errc::resource_unavailable_try_again) return true;
  if (ec == std::errc::connection_refused || ec == std::errc::no_such_file_or_directory) return false;
  return std::unexpected(make_error(LocalError::Kind::io, path, ec));
}

bool remove_own_socket(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && own_socket(st) && ::unlink(path.c_str()) == 0;
}

Listener::Listener(Listener&& o) noexcept
    : acceptor_(std::move(o.acceptor_)), path_(std::move(o.path_)), lock_fd_(std::exchange(o.lock_fd_, -1)) {}

Listener& Listener::operator=(Listener&& o) noexcept {
  if (this != &o) {
    close();
    acceptor_ = std::move(o.acceptor_);
    path_ = std::move(o.path_);
    lock_fd_ = std::exchange(o.lock_fd_, -1);
  }
  return *this;
}

Listener::~Listener() { close(); }

void Listener::close() {
  // The acceptor object stays until the listener goes: an accept still waiting on it (or a
  // cancellation racing it) completes with operation_aborted instead of touching freed state.
  if (acceptor_) {
    std::error_code ignored;
    acceptor_->close(ignored);
  }
  if (lock_fd_ >= 0) {
    // The name is still ours while we hold the lock, so the file we remove is our socket.
    ::unlink(path_.c_str());
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

LocalResult<Listener> listen(const asio::any_io_executor& ex, const std::filesystem::path& path) {
  sockaddr_un addr{};
  if (!fill_address(path, addr))
    return std::unexpected(make_error(LocalError::Kind::io, path, std::make_error_code(std::errc::filename_too_long)));

  const auto lock_path = path.string() + ".lock";
  // The lock file's failures name it in the cause: the path of the error is the socket's.
  const auto lock_failure = [&](std::error_code ec) {
    return make_error(LocalError::Kind::io, path, ec, "lock file " + lock_path + ": " + ec.message());
  };
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return std::unexpected(lock_failure(last_error()));
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const auto ec = last_error();
    ::close(lock_fd);
    if (ec == std::errc::resource_unavailable_try_again || ec == std::errc::operation_would_block)
      return std::unexpected(make_error(LocalError::Kind::in_use, path));
    return std::unexpected(lock_failure(ec));
  }

  // Holding the lock, no server of ours serves the path. A socket file there is a leftover of a
  // server that died, unless someone answers on it: a server of another program, which took the
  // name without the lock, and whose clients stay its own.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    // Anything else there (a file, a folder, another user's socket) is not ours to remove.
    if (!own_socket(st)) {
      ::close(lock_fd);
      const char* in_the_way = S_ISDIR(st.st_mode)    ? "a folder is in the way"
                               : S_ISSOCK(st.st_mode) ? "a socket of another user is in the way"
                                                      : "a file that is not a socket is in the way";
      return std::unexpected(
          make_error(LocalError::Kind::io, path, std::make_error_code(std::errc::file_exists), in_the_way));
    }
    auto live = answers(path);
    if (!live || *live) {
      ::close(lock_fd);
      return std::unexpected(live ? make_error(LocalError::Kind::live, path) : std::move(live.error()));
    }
    ::unlink(path.c_str());
  }

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    const auto ec = last_error();
    ::close(lock_fd);
    return std::unexpected(make_error(LocalError::Kind::io, path, ec));
  }
  // The umask makes bind create the file 0600, so nobody else may connect even in the moment
  // before the chmod below.
  const mode_t old_mask = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const auto bind_ec = last_error();
  ::umask(old_mask);
  if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const auto ec = bound != 0 ? bind_ec : last_error();
    ::close(fd);
    if (bound == 0) ::unlink(path.c_str());
    ::close(lock_fd);
    return std::unexpected(make_error(LocalError::Kind::io, path, ec));
  }

  Listener l;
  l.path_ = path;
  l.lock_fd_ = lock_fd;
  l.acceptor_ = std::make_unique<Acceptor>(ex);
  std::error_code ec;
  l.acceptor_->assign(asio::local::stream_protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    return std::unexpected(make_error(LocalError::Kind::io, path, ec));
  }
  return l;
}

long peer_uid(Socket& socket) {
  const auto cred = peer_credentials(socket);
  return cred ? static_cast<long>(cred->uid) : -1;
}

long peer_pid(Socket& socket) {
  const auto cred = peer_credentials(socket);
  return cred ? static_cast<long>(cred->pid) : -1;
}

asio::awaitable<LocalResult<Socket>> accept(Listener& listener) {
  for (;;) {
    auto [ec, socket] = co_await listener.acceptor().async_accept(nothrow);
    if (ec) co_return std::unexpected(make_error(LocalError::Kind::io, listener.path(), ec));
    if (peer_uid(socket) == static_cast<long>(::geteuid())) co_return std::move(socket);
    std::error_code ignored;
    socket.close(ignored);
  }
}

asio::awaitable<LocalResult<Socket>> connect(const std::filesystem::path& path, int busy_attempts,
                                             std::chrono::milliseconds busy_wait) {
  auto ex = co_await asio::this_coro::executor;
  sockaddr_un addr{};
  if (!fill_address(path, addr))
    co_return std::unexpected(make_error(LocalError::Kind::io, path, std::make_error_code(std::errc::filename_too_long)));
  for (int attempt = 1;; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) co_return std::unexpected(make_error(LocalError::Kind::io, path, last_error()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      Socket socket(ex);
      std::error_code ec;
      socket.assign(asio::local::stream_protocol(), fd, ec);
      if (ec) {
        ::close(fd);
        co_return std::unexpected(make_error(LocalError::Kind::io, path, ec));
      }
      if (peer_uid(socket) != static_cast<long>(::geteuid()))
        co_return std::unexpected(make_error(LocalError::Kind::peer_uid, path));
      co_return std::move(socket);
    }
    const auto ec = last_error();
    ::close(fd);
    if (ec == std::errc::no_such_file_or_directory)
      co_return std::unexpected(make_error(LocalError::Kind::not_found, path, ec));
    if (ec == std::errc::connection_refused)
      co_return std::unexpected(make_error(LocalError::Kind::refused, path, ec));
    if (ec != std::errc::resource_unavailable_try_again)
      co_return std::unexpected(make_error(LocalError::Kind::io, path, ec));
    if (attempt >= busy_attempts) co_return std::unexpected(make_error(LocalError::Kind::busy, path, ec));
    asio::steady_timer timer(ex, busy_wait);
    co_await timer.async_wait(nothrow);
  }
}

bool peer_closed(Socket& socket) {
  // A hang-up is reported whatever events are asked for; a half-close is only POLLRDHUP.
  pollfd p{socket.native_handle(), 0, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

asio::awaitable<void> wait_peer_closed(Socket& socket) {
  using namespace asio::experimental::awaitable_operators;
  // Asio's reactor is edge-triggered: a hang-up that comes between the look and the wait below
  // would not wake that wait, so it is renewed now and then.
  constexpr auto look_again = std::chrono::seconds(1);
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    if (peer_closed(socket)) co_return;
    asio::steady_timer later(ex, look_again);
    auto woke = co_await (socket.async_wait(Socket::wait_error, nothrow) || later.async_wait(nothrow));
    const auto ec = woke.index() == 0 ? std::get<0>(std::get<0>(woke)) : std::get<0>(std::get<1>(woke));
    if (ec == asio::error::operation_aborted) co_return;
  }
}

bool is_disconnect(const std::error_code& ec) {
  return ec == asio::error::eof || ec == std::errc::broken_pipe || ec == std::errc::connection_reset ||
         ec == asio::error::broken_pipe || ec == asio::error::connection_reset;
}

}  // namespace zv::platform::local_socket
