#pragma once
// Console output shared by every command: coloured status lines, the four marker lines, the
// two grid table styles and the JSON printer.
//
// Every command honours its JSON mode through its context's sink (`Sink`): its gated lines
// (print_dim, print_cyan, print_yellow, print_green) and the empty-table notice print nothing
// while it is set; there is no process-wide mode. The free helpers (markers, print_dim_str, the
// UTF-8 table) always print. Warning and error markers go to stderr, everything else to stdout. Each helper writes its line with
// one locked write, so lines from different threads never interleave; escape sequences are
// written whatever the stream is connected to.
//
// Lines are text for a person, and much of it comes from outside (file names, file contents,
// settings, answers of devices and servers): every line helper passes its text through
// terminal_text, so that no such text can move the cursor, clear the screen or retitle the
// window, whichever command prints it. Only the styles below reach the terminal as escapes.
// JSON goes out exactly as its writer made it (write_json_stdout and the JSON printers): a
// program reads it, and the writer has escaped its control characters already.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <zv/cli/app/output_sink.hpp>
#include <zv/core/terminal_text.hpp>

namespace zv::core::json {
class Writer;
}

namespace zv::cli::app::output {

// Escape sequences of the text styles (the program's one set, shared with every other printer).
using zv::core::text_style::colour_close;
using zv::core::text_style::cyan_open;
using zv::core::text_style::dim_close;
using zv::core::text_style::dim_open;
using zv::core::text_style::green_open;
using zv::core::text_style::red_open;
using zv::core::text_style::yellow_open;

std::string dim(std::string_view text);
std::string cyan(std::string_view text);
std::string yellow(std::string_view text);
std::string green(std::string_view text);
std::string red(std::string_view text);

// `text` as it may reach the terminal: each control character becomes its \u{hex} form (as
// zv::core::escape_controls writes it) and bytes that are not UTF-8 become U+FFFD, except the
// line feeds and tabs that lay out a line and the escape sequences of the styles above.
using zv::core::terminal_text;

// Writes terminal_text(text) followed by a line feed with one locked write (stdout or stderr).
void write_line_stdout(std::string_view text);
void write_line_stderr(std::string_view text);

// Writes a JSON text followed by a line feed, exactly as given, with one locked write.
void write_json_stdout(std::string_view json_text);

// Always printed, except by a command the user has stopped (Ctrl+C, SIGTERM, SIGHUP): from its
// stop on, what it would print is dropped, as a shell expects no word from a program it ended.
void print_dim_str(std::string_view text);
inline void print_dim_string(std::string text) { print_dim_str(text); }
void info(std::string_view text);  // "ℹ " in cyan, stdout
inline void info_owned(std::string text) { info(text); }
void warn(std::string_view text);  // "! " in yellow, stderr
inline void warn_owned(std::string text) { warn(text); }
void error_owned(std::string text);   // "✖ " in red, stderr
// As warn, also from a stopped command: what the stop leaves behind that the user must know of
// (an image an adapter may still hold). Said once, and only when it is true.
void warn_left_behind(std::string_view text);
void success(std::string_view text);  // "✔ " in green, stdout
inline void success_owned(std::string text) { success(text); }

// The red error line of the general commands, on stderr (always printed).
void print_error(std::string_view text);
// That line, and the status 1 that goes with it.
inline int fail(std::string_view text) {
  print_error(text);
  return 1;
}

// ---- Tables ---------------------------------------------------------------------------------

// A border style: 19 characters (UTF-8), one per grid part, in this order: left border, right
// border, top border, bottom border, left end / line / crossing / right end of the header
// separator, column separator, row separator line, row separator crossing, left and right end
// of a row separator, top border crossing, bottom border crossing, the four corners
// (top-left, top-right, bottom-left, bottom-right).
inline constexpr std::string_view ascii_full_grid = "||--+==+|-+||++++++";
inline constexpr std::string_view utf8_full_grid = "││──╞═╪╡┆╌┼├┤┬┴┌┐└┘";

// The table's text, every line ended by a line feed. Columns are as wide as their widest cell
// in display columns (wide East Asian characters count two) with one space of padding each
// side; a line feed inside a cell starts a new line in it. With `max_width` set and the table
// wider than that, columns are narrowed and cells wrapped (at spaces where possible) so that
// every line fits, without dropping any text; a width too small for one column per character
// gives the narrowest table possible.
std::string render_table(std::string_view style, const Row& headers, const std::vector<Row>& rows,
                         std::optional<std::size_t> max_width = std::nullopt);

// The width of the console on stdout, when stdout is a console and its width is known.
std::optional<std::size_t> stdout_console_width();

// UTF-8 grid, never wrapped, always printed.
void print_utf8_table(Row headers, std::vector<Row> rows);

// ---- JSON -----------------------------------------------------------------------------------

// Pretty JSON of a value tree on stdout, followed by a line feed.
void print_json_value(const nlohmann::json& value);
// A record written with the declaration-order writer; nothing when the writer failed.
void print_json(const zv::core::json::Writer& writer);
// One compact line of a value tree on stdout.
void print_json_line(const nlohmann::json& value);
// A failure as the command's JSON document, pretty on stdout: {"message": text, "result": "error"}.
void print_json_error(std::string_view message);

}  // namespace zv::cli::app::output
