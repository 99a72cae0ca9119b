#pragma once
// The human lines of one Joy-Con flow: silent when the flow writes JSON (its sink's mode or its
// own --format json). Warnings then go to stderr so that stdout holds JSON alone.

#include <string>
#include <string_view>

#include <zv/cli/app/output.hpp>

namespace zv::cli::commands::joycon {

// A text a device chose (its name, its ids) with its control characters written as \xNN, so
// that it cannot drive the terminal.
inline std::string printable(std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The output in text form, for the tables printed only after a flow has left its JSON path.
inline const app::output::Sink text_output{false};

struct Lines {
  bool json = false;
  void cyan(std::string_view t) const {
    if (!json) app::output::write_line_stdout(app::output::cyan(t));
  }
  void dim(std::string_view t) const {
    if (!json) app::output::write_line_stdout(app::output::dim(t));
  }
  void green(std::string_view t) const {
    if (!json) app::output::write_line_stdout(app::output::green(t));
  }
  void yellow(std::string_view t) const {
    if (!json) app::output::write_line_stdout(app::output::yellow(t));
  }
  // A warning the flow goes on after.
  void warn(std::string_view t) const {
    if (json)
      app::output::write_line_stderr(app::output::yellow(t));
    else
      app::output::write_line_stdout(app::output::yellow(t));
  }
  static void error(std::string_view t) { app::output::print_error(t); }
};

}  // namespace zv::cli::commands::joycon
