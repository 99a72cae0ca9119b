#pragma once
// The terminal as full-screen views and line sessions use it: raw mode and the alternate
// screen with one restore that every way out calls (it is safe after a partial start and
// when nothing was changed), key presses read with a bound, and the window size.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zv::platform::terminal {

// Turns off echo, line buffering and signal keys on standard input, remembering the settings
// to restore. The system's error text on failure.
std::expected<void, std::string> enter_raw_mode();
// Switches standard output to the alternate screen and hides the cursor.
std::expected<void, std::string> enter_alternate_screen();
// Leaves raw mode, shows the cursor, leaves the alternate screen and flushes; only what was
// entered is undone, failures are ignored, and a second call does nothing. Safe to call from
// any thread, also right before the process exits.
void restore_terminal();

struct Key {
  enum class Kind : std::uint8_t {
    character,
    enter,
    backspace,
    escape,
    tab,
    back_tab,
    f1,
    up,
    down,
    left,
    right,
    other
  };
  Kind kind = Kind::other;
  char32_t ch = 0;  // the character (also for Ctrl+letter: the letter)
  bool ctrl = false;
  bool alt = false;
  friend bool operator==(const Key&, const Key&) = default;
};

// Waits at most `limit` for a key on standard input: a key, nothing when none came, or the
// system's error text (also when the input ended).
std::expected<std::optional<Key>, std::string> read_key(std::chrono::milliseconds limit);

// The key of a byte sequence as a terminal sends it ("\x1b[Z" is Shift+Tab, "\x03" Ctrl+C),
// and how many bytes it took; for the reader above and its tests.
std::pair<Key, std::size_t> decode_key(std::string_view bytes);

struct Size {
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
};
// The window size of standard output, 24 x 80 when it does not say.
Size window_size();

// Writes `text` to standard output whole and flushes.
void write_out(std::string_view text);

}  // namespace zv::platform::terminal
