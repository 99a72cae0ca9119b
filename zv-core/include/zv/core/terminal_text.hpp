#pragma once
// Text from outside the program (cloud answers, files, adapters, devices) made safe to print as
// one field of a line.

#include <string>
#include <string_view>

namespace zv::core {

// Every control character (C0, line feed, carriage return and tab included, DEL and C1)
// becomes its \u{hex} form, so that no escape sequence reaches the terminal and no text breaks
// a line or a table column; bytes that are not UTF-8 become U+FFFD. Everything else is kept.
std::string escape_controls(std::string_view text);

}  // namespace zv::core
