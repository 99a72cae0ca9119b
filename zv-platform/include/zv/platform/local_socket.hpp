#pragma once
// Local sockets between invocations of the program: Unix domain stream sockets in the
// per-user runtime folder. A server name has at most one server at a time (an exclusive lock
// beside the socket decides who serves it), the socket is 0600, and both sides check that the
// peer runs under the same user (SO_PEERCRED) before any byte is exchanged.

// A standard header first: Asio picks its frame allocator from the library's configuration
// macros, which must be seen identically in every file.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

namespace zv::platform::local_socket {

using Socket = asio::local::stream_protocol::socket;
using Acceptor = asio::local::stream_protocol::acceptor;

struct LocalError {
  enum class Kind : std::uint8_t {
    no_folder,  // the runtime folder cannot be found or made private
    not_found,  // no socket of that name: no server runs
    refused,    // a socket file without a server behind it
    busy,       // the server's backlog stayed full for every attempt
    in_use,     // another server already serves the name
    live,       // a server that does not hold the name's lock answers at the path
    peer_uid,   // the peer runs under another user
    timed_out,  // the connection did not complete in time
    io,         // any other system failure
  };
  Kind kind = Kind::io;
  std::error_code code;  // the system error, when there is one
  std::string path;
  std::string detail;  // extra text (the folder failure; for io, the cause in words)

  // One sentence naming the path and the cause.
  std::string message() const;
  // The cause alone, for a caller whose own text names the path already.
  std::string cause() const;
};
inline std::string message(const LocalError& e) { return e.message(); }

template <class T>
using LocalResult = std::expected<T, LocalError>;

// $XDG_RUNTIME_DIR when it is an absolute path to an existing folder owned by us; otherwise
// <home>/.zentravoke/run, created 0700 (and made 0700 when it exists with other rights).
LocalResult<std::filesystem::path> runtime_dir();

// The socket path of a server name: <runtime folder>/<name>.sock. `name` must be a single
// path component.
LocalResult<std::filesystem::path> socket_path(std::string_view name);

// True when something exists at `path` (the cheap existence test before a connection attempt).
bool exists(const std::filesystem::path& path);

// Whether a server answers on the socket at `path`: true when one takes a connection there or
// its backlog is full, false when nobody listens there (a socket file left by a server that
// died, or nothing at all); the error when it cannot tell. The probe's connection is closed at
// once, before any byte.
LocalResult<bool> answers(const std::filesystem::path& path);

// Removes what a server that died leaves at `path`: a socket of this user's. Anything else there
// (a file, a symbolic link, a folder, another user's socket) is not ours and stays. True when
// the socket was removed.
bool remove_own_socket(const std::filesystem::path& path);

// A listening socket that owns its name until it is destroyed: it holds the name's lock and
// removes the socket file when it goes.
class Listener {
 public:
  Listener(Listener&&) noexcept;
  Listener& operator=(Listener&&) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  Acceptor& acceptor() { return *acceptor_; }
  const std::filesystem::path& path() const { return path_; }
  // Stops listening now (pending accepts complete with operation_aborted) and frees the name.
  void close();

 private:
  friend LocalResult<Listener> listen(const asio::any_io_executor&, const std::filesystem::path&);
  Listener() = default;
  std::unique_ptr<Acceptor> acceptor_;
  std::filesystem::path path_;
  int lock_fd_ = -1;
};

// Starts serving `path`. Fails with in_use when another server holds the name, with live when
// a server that does not hold it (another program's) answers at the path, and with io
// (file_exists, its cause in words) when something that is not our socket is at the path; what
// is there is left alone in each case. Only a socket file that nobody answers on (left by a
// server that died) is replaced. The socket is created 0600.
LocalResult<Listener> listen(const asio::any_io_executor& ex, const std::filesystem::path& path);

// The next client whose uid is ours; clients of other users are closed unserved. Errors are
// the accept's (operation_aborted after close()).
asio::awaitable<LocalResult<Socket>> accept(Listener& listener);

// Connects to the server at `path`. A missing socket gives not_found and a socket without a
// server refused, both at once; a full backlog is retried every `busy_wait` up to
// `busy_attempts` attempts in all, then busy. The server must run under our uid (peer_uid).
asio::awaitable<LocalResult<Socket>> connect(const std::filesystem::path& path,
                                             int busy_attempts = 20,
                                             std::chrono::milliseconds busy_wait =
                                                 std::chrono::milliseconds(50));

// The uid of the peer of a connected socket, or -1 when it cannot be read.
long peer_uid(Socket& socket);
// The pid of the peer of a connected socket (for a client, the process that made the server's
// socket listen), or -1 when it cannot be read.
long peer_pid(Socket& socket);

// True once the peer has closed its end of the connection entirely (or it broke). A peer that
// only ended its sending side (a half-close) still reads what it is sent: it has not left.
bool peer_closed(Socket& socket);

// Completes once peer_closed holds; cancellable (it then completes at once). Nothing is read
// from the socket, so what the peer sent stays for the next read.
asio::awaitable<void> wait_peer_closed(Socket& socket);

// True for errors that mean the peer went away: end of file, broken pipe, connection reset.
bool is_disconnect(const std::error_code& ec);

}  // namespace zv::platform::local_socket
