#pragma once
// Text from outside the program (cloud answers, files, adapters, devices) made safe to print as
// one field of a line, and whole lines made safe to print with the program's own styles kept.

#include <string>
#include <string_view>

namespace zv::core {

// Every control character (C0, line feed, carriage return and tab included, DEL and C1) and
// every bidirectional embedding, override or isolate (U+202A to U+202E, U+2066 to U+2069)
// becomes its \u{hex} form (lower-case digits, no leading zeros), so that no escape sequence
// reaches the terminal, no text breaks a line or a table column and none reorders what the
// user reads; bytes that are not UTF-8 become U+FFFD. Everything else is kept.
std::string escape_controls(std::string_view text);
// A text of several lines from outside (a device's log or report) made safe to print as it is
// laid out: as escape_controls, except that its line feeds and tabs, and the carriage return
// of a CR LF, stay.
std::string escape_controls_keeping_layout(std::string_view text);

// Escape sequences of the program's text styles: the only escapes a line may carry to the
// terminal.
namespace text_style {
inline constexpr std::string_view dim_open = "\x1b[2m";
inline constexpr std::string_view dim_close = "\x1b[0m";
inline constexpr std::string_view cyan_open = "\x1b[36m";
inline constexpr std::string_view yellow_open = "\x1b[33m";
inline constexpr std::string_view green_open = "\x1b[32m";
inline constexpr std::string_view red_open = "\x1b[31m";
inline constexpr std::string_view colour_close = "\x1b[39m";
}  // namespace text_style

// `text` as it may reach the terminal: each control character becomes its \u{hex} form (as
// escape_controls writes it) and bytes that are not UTF-8 become U+FFFD, except the line feeds
// and tabs that lay out a line and the escape sequences of the styles above. Every printer of
// lines for a person passes its text through this, whatever part of it came from outside.
std::string terminal_text(std::string_view text);

}  // namespace zv::core
