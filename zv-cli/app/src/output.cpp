#include <zv/cli/app/output.hpp>

#include <cstdio>

#include <nlohmann/json.hpp>

#include <zv/core/json.hpp>
#include <zv/core/standard_streams.hpp>
#include <zv/core/terminal_text.hpp>

namespace zv::cli::app::output {

namespace {

std::string wrap(std::string_view open, std::string_view text, std::string_view close) {
  std::string s;
  s.reserve(open.size() + text.size() + close.size());
  s += open;
  s += text;
  s += close;
  return s;
}

void write_unmuted_line(std::FILE* stream, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line += text;
  line += '\n';
  // One fwrite holds the stream's lock for the whole line.
  std::fwrite(line.data(), 1, line.size(), stream);
  if (stream == stderr) std::fflush(stream);
}

// A command the user stopped says nothing more: no failure that the stop caused, no step it
// did not finish, as a shell expects of a program that Ctrl+C ended (its status tells).
void write_raw_line(std::FILE* stream, std::string_view text) {
  if (zv::core::output_muted()) return;
  write_unmuted_line(stream, text);
}

void write_text(std::string_view text) {
  if (zv::core::output_muted()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void write_line(std::FILE* stream, std::string_view text) { write_raw_line(stream, terminal_text(text)); }

std::string marker(std::string_view glyph_coloured, std::string_view text) {
  std::string s(glyph_coloured);
  s += ' ';
  s += text;
  return s;
}

}  // namespace

std::string dim(std::string_view text) { return wrap(dim_open, text, dim_close); }
std::string cyan(std::string_view text) { return wrap(cyan_open, text, colour_close); }
std::string yellow(std::string_view text) { return wrap(yellow_open, text, colour_close); }
std::string green(std::string_view text) { return wrap(green_open, text, colour_close); }
std::string red(std::string_view text) { return wrap(red_open, text, colour_close); }

void write_line_stdout(std::string_view text) { write_line(stdout, text); }
void write_line_stderr(std::string_view text) { write_line(stderr, text); }
void write_json_stdout(std::string_view json_text) { write_raw_line(stdout, json_text); }

void Sink::print_dim(std::string_view text) const {
  if (!json_) write_line_stdout(dim(text));
}
void Sink::print_cyan(std::string_view text) const {
  if (!json_) write_line_stdout(cyan(text));
}
void Sink::print_yellow(std::string_view text) const {
  if (!json_) write_line_stdout(yellow(text));
}
void Sink::print_green(std::string_view text) const {
  if (!json_) write_line_stdout(green(text));
}

void print_dim_str(std::string_view text) { write_line_stdout(dim(text)); }
void info(std::string_view text) { write_line_stdout(marker(cyan("ℹ"), text)); }
void warn(std::string_view text) { write_line_stderr(marker(yellow("!"), text)); }
void error_owned(std::string text) { write_line_stderr(marker(red("✖"), text)); }
void warn_left_behind(std::string_view text) { write_unmuted_line(stderr, terminal_text(marker(yellow("!"), text))); }
void success(std::string_view text) { write_line_stdout(marker(green("✔"), text)); }
void print_error(std::string_view text) { write_line_stderr(red(text)); }

void Sink::print_table(const Row& headers, const std::vector<Row>& rows) const {
  if (rows.empty()) {
    print_dim("(no results)");
    return;
  }
  write_text(render_table(ascii_full_grid, headers, rows, stdout_console_width()));
}

void print_utf8_table(Row headers, std::vector<Row> rows) {
  write_text(render_table(utf8_full_grid, headers, rows, std::nullopt));
}

void print_json_value(const nlohmann::json& value) { write_json_stdout(zv::core::json::write_pretty(value)); }

void print_json(const zv::core::json::Writer& writer) {
  if (writer.failed()) return;
  write_json_stdout(writer.text());
}

void print_json_line(const nlohmann::json& value) { write_json_stdout(zv::core::json::write(value)); }

void print_json_error(std::string_view message) {
  print_json_value(nlohmann::json{{"message", std::string(message)}, {"result", "error"}});
}

}  // namespace zv::cli::app::output
