#include <zv/platform/terminal.hpp>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <zv/core/unicode.hpp>

namespace zv::platform::terminal {
namespace {

std::mutex state_mutex;
bool raw_on = false;
bool alt_on = false;
termios saved{};

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string sys_error(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::expected<void, std::string> enter_raw_mode() {
  std::lock_guard lk(state_mutex);
  if (raw_on) return {};
  termios t{};
  if (::tcgetattr(STDIN_FILENO, &t) != 0) return std::unexpected(sys_error("enable raw mode"));
  saved = t;
  ::cfmakeraw(&t);
  // Output post-processing stays on, so a line feed still returns the carriage.
  t.c_oflag |= OPOST;
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &t) != 0) return std::unexpected(sys_error("enable raw mode"));
  raw_on = true;
  return {};
}

std::expected<void, std::string> enter_alternate_screen() {
  {
    std::lock_guard lk(state_mutex);
    alt_on = true;
  }
  write_all(STDOUT_FILENO, "\x1b[?1049h\x1b[?25l\x1b[2J");
  return {};
}

void restore_terminal() {
  std::lock_guard lk(state_mutex);
  if (raw_on) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    raw_on = false;
  }
  if (alt_on) {
    write_all(STDOUT_FILENO, "\x1b[0m\x1b[?25h\x1b[?1049l");
    alt_on = false;
  }
}

std::pair<Key, std::size_t> decode_key(std::string_view b) {
  using K = Key::Kind;
  if (b.empty()) return {Key{}, 0};
  const auto c = static_cast<unsigned char>(b[0]);
  if (c == 0x1b) {
    if (b.size() == 1) return {Key{K::escape}, 1};
    if (b.starts_with("\x1b[Z")) return {Key{K::back_tab}, 3};
    if (b.starts_with("\x1bOP")) return {Key{K::f1}, 3};
    if (b.starts_with("\x1b[11~")) return {Key{K::f1}, 5};
    if (b.starts_with("\x1b[A")) return {Key{K::up}, 3};
    if (b.starts_with("\x1b[B")) return {Key{K::down}, 3};
    if (b.starts_with("\x1b[C")) return {Key{K::right}, 3};
    if (b.starts_with("\x1b[D")) return {Key{K::left}, 3};
    if (b[1] == '[' || b[1] == 'O') {
      // Another sequence: skip to its final byte.
      std::size_t i = 2;
      while (i < b.size() && !(b[i] >= 0x40 && b[i] <= 0x7e)) ++i;
      return {Key{K::other}, std::min(i + 1, b.size())};
    }
    // Alt is one Escape before a key: a second Escape is Alt+Escape, and what follows it is a
    // key of its own.
    if (b[1] == '\x1b') return {Key{.kind = K::escape, .alt = true}, 2};
    auto [k, n] = decode_key(b.substr(1));
    k.alt = true;
    return {k, n + 1};
  }
  if (c == '\r' || c == '\n') return {Key{K::enter}, 1};
  if (c == '\t') return {Key{K::tab}, 1};
  if (c == 0x7f || c == 0x08) return {Key{K::backspace}, 1};
  if (c < 0x20) return {Key{K::character, static_cast<char32_t>('a' + c - 1), true}, 1};
  // One UTF-8 character. An ill-formed sequence (a byte that starts none, one cut by a byte that
  // does not go on it, an overlong form, a surrogate, a value beyond U+10FFFF) is a key of no
  // kind that takes its maximal ill-formed part, so that the bytes after it are keys of their
  // own; a sequence the buffer cuts short is taken whole, as its rest has not come yet.
  std::size_t used = 0;
  const char32_t ch = *core::next_char(b, used);
  if (ch == core::replacement_char && !b.starts_with("\xEF\xBF\xBD")) return {Key{K::other}, used};
  return {Key{K::character, ch}, used};
}

std::expected<std::optional<Key>, std::string> read_key(std::chrono::milliseconds limit) {
  // Bytes of a sequence read but not yet handed out.
  static thread_local std::string pending;
  if (pending.empty()) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(limit.count()));
    if (r < 0) {
      if (errno == EINTR) return std::optional<Key>{};
      return std::unexpected(sys_error("poll terminal"));
    }
    if (r == 0) return std::optional<Key>{};
    char buf[64];
    const auto n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return std::optional<Key>{};
      return std::unexpected(sys_error("read terminal"));
    }
    if (n == 0) return std::unexpected(std::string("read terminal: end of input"));
    pending.assign(buf, static_cast<std::size_t>(n));
  }
  auto [key, used] = decode_key(pending);
  pending.erase(0, std::max<std::size_t>(used, 1));
  return std::optional<Key>{key};
}

Size window_size() {
  winsize w{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_row > 0 && w.ws_col > 0) return Size{w.ws_row, w.ws_col};
  return Size{};
}

void write_out(std::string_view text) { write_all(STDOUT_FILENO, text); }

}  // namespace zv::platform::terminal
