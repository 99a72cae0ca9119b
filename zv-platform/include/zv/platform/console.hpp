#pragma once
// The process's standard streams as the console sees them.

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>

namespace zv::platform::console {

enum class Stream { input, output, error };

// True when the stream is a terminal.
bool is_terminal(Stream stream);

// The terminal's width in columns; nullopt when the stream is not a terminal or does not say.
std::optional<std::size_t> terminal_columns(Stream stream);

// True when standard output is a pipe or socket whose reader has gone away (`| head` ended):
// output lost there is the reader's choice, not a failure of the command.
bool output_reader_gone();

// One line of standard input, without its line end: the answer to a question the program asks.
// Read a byte at a time, so that nothing past the line is taken from the input (what follows is
// the next reader's: the session's line editor, the next question). It ends as soon as `stop` is
// requested, taking nothing more, so that a question the user stopped leaves no reader behind
// that would take the line typed for something else. Nothing when the input ended before any
// character, failed, or the stop came; a last line without its line end is a line. Blocking:
// call it through the blocking pool (zv::core::run_blocking hands a job its stop).
std::optional<std::string> read_input_line(const std::stop_token& stop);

// A reader that goes away must not end the program: writes then fail with EPIPE instead of
// raising SIGPIPE.
void ignore_broken_pipes();

}  // namespace zv::platform::console
