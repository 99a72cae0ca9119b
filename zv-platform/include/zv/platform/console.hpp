#pragma once
// The process's standard streams as the console sees them.

#include <cstddef>
#include <optional>

namespace zv::platform::console {

enum class Stream { input, output, error };

// True when the stream is a terminal.
bool is_terminal(Stream stream);

// The terminal's width in columns; nullopt when the stream is not a terminal or does not say.
std::optional<std::size_t> terminal_columns(Stream stream);

// True when standard output is a pipe or socket whose reader has gone away (`| head` ended):
// output lost there is the reader's choice, not a failure of the command.
bool output_reader_gone();

// A reader that goes away must not end the program: writes then fail with EPIPE instead of
// raising SIGPIPE.
void ignore_broken_pipes();

}  // namespace zv::platform::console
