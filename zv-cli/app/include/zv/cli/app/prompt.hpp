#pragma once
// A one-line question on the terminal, for every command that asks the user (the login, a
// y/N confirmation before a cloud or adapter change).

#include <optional>
#include <string>
#include <string_view>

namespace zv::cli::app {

// Asks on the terminal: the question on stderr (" [default]" after it when there is one, then
// ": ", passed through terminal_text as every line is), the answer read from stdin without its
// line end; the default for an empty answer;
// nothing when stdin is not a terminal or ends. Blocking: call it through the blocking pool.
std::optional<std::string> terminal_prompt(std::string_view question, std::optional<std::string_view> default_answer);

}  // namespace zv::cli::app
