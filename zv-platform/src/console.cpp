/*
 * Queries the standard streams and reads input lines straight from the descriptors, past any stdio
 * or iostream buffer. The only state that outlives a call is the process-wide SIGPIPE setting.
 */
#include <zv/platform/console.hpp>

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zv::platform::console {

namespace {

int descriptor(Stream stream) {
  switch (stream) {
    case Stream::input: return STDIN_FILENO;
    case Stream::output: return STDOUT_FILENO;
    case Stream::error: return STDERR_FILENO;
  }
  return STDOUT_FILENO;
}

}  // namespace

bool is_terminal(Stream stream) { return ::isatty(descriptor(stream)) == 1; }

std::optional<std::size_t> terminal_columns(Stream stream) {
  const int fd = descriptor(stream);
  if (::isatty(fd) == 0) return std::nullopt;
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
  return static_cast<std::size_t>(ws.ws_col);
}

bool output_reader_gone() {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0) return false;
  if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) return false;
  // The zero timeout only samples the state; poll reports POLLERR and POLLHUP without being asked.
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

std::optional<std::string> read_input_line(const std::stop_token& stop) {
  if (stop.stop_requested()) return std::nullopt;
  // The stop wakes the wait for input through a descriptor of its own.
  const int woken = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (woken < 0) return std::nullopt;
  std::optional<std::string> line;
  {
    // Its destructor waits for a callback running on another thread, so this block must end before
    // the descriptor is closed.
    std::stop_callback wake(stop, [woken] {
      const std::uint64_t one = 1;
      (void)!::write(woken, &one, sizeof one);
    });
    std::string typed;
    for (;;) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {woken, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents != 0) break;
      if (fds[0].revents == 0) continue;
      char c = 0;
      // One byte at a time: anything read past the newline would be lost to the next call.
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        // At end of input, an unfinished "ab" still counts as a line; with nothing typed the
        // result is nullopt, not an empty string.
        if (!typed.empty()) line = std::move(typed);
        break;
      }
      if (c == '\n') {
        line = std::move(typed);
        break;
      }
      typed += c;
    }
  }
  ::close(woken);
  return line;
}

// A write to a closed pipe then fails with EPIPE instead of ending the process.
void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace zv::platform::console
