#pragma once
// The human lines of one Joy-Con flow: silent when the flow writes JSON (the global flag or its
// own --format json). Warnings then go to stderr so that stdout holds JSON alone.

#include <string_view>

#include <zv/cli/output.hpp>

namespace zv::cli::commands::joycon {

struct Lines {
  bool json = false;
  void cyan(std::string_view t) const {
    if (!json) output::write_line_stdout(output::cyan(t));
  }
  void dim(std::string_view t) const {
    if (!json) output::write_line_stdout(output::dim(t));
  }
  void green(std::string_view t) const {
    if (!json) output::write_line_stdout(output::green(t));
  }
  void yellow(std::string_view t) const {
    if (!json) output::write_line_stdout(output::yellow(t));
  }
  // A warning the flow goes on after.
  void warn(std::string_view t) const {
    if (json) output::write_line_stderr(output::yellow(t));
    else output::write_line_stdout(output::yellow(t));
  }
  static void error(std::string_view t) { output::print_error(t); }
};

}  // namespace zv::cli::commands::joycon
