#pragma once
// A one-line question on the terminal, for every command that asks the user (the login, a
// y/N confirmation before a cloud or adapter change, a pick among adapters). Every question is
// asked one way: on the blocking pool, so that no event-loop thread waits for the user, racing
// the stop of the asking command (or session line) as every other wait does. The read ends with
// the stop and takes nothing more from the terminal.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

namespace zv::cli::app {

// A blocking one-line question with an optional default answer, asked until `stop` comes:
// terminal_prompt, or a test's. Nothing when it cannot be asked (no console), its input ended,
// or the stop came.
using LinePrompt = std::function<std::optional<std::string>(
    std::string_view question, std::optional<std::string_view> default_answer, std::stop_token stop)>;

// Writes `shown` on stderr as it is (nothing for an empty text) and reads the line typed after it
// from stdin, whatever stdin is, without its line end; nothing when the input ended or failed, or
// `stop` came. For a question of its own form ("Continue? [y/N] ", a pick below rows printed
// before it). Blocking.
std::optional<std::string> read_answer(std::string_view shown, const std::stop_token& stop);

// Asks on the terminal: the question on stderr (" [default]" after it when there is one, then
// ": ", passed through terminal_text as every line is), the answer read from stdin without its
// line end; the default for an empty answer; nothing when stdin is not a terminal or ends, or
// `stop` came. Blocking.
std::optional<std::string> terminal_prompt(std::string_view question, std::optional<std::string_view> default_answer,
                                           std::stop_token stop);

// Asks `prompt` on the blocking pool, racing the stop of the caller's scope: its answer, or
// nothing when it gave none or the stop came first (a stopped command's caller then ends as
// stopped; a session line's prompt comes back).
asio::awaitable<std::optional<std::string>> ask(LinePrompt prompt, std::string question,
                                                std::optional<std::string> default_answer);

// The same for a question of its own form (read_answer).
asio::awaitable<std::optional<std::string>> ask_answer(std::string shown);

}  // namespace zv::cli::app
