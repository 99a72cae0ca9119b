#pragma once
// Where a command's console output goes, and in which form: the context holds one per command,
// made with the command's JSON mode (--json on the line, or the pre-scan's flag for a gated
// family). A command asks its sink whether to write a JSON document or text, and writes the
// lines that JSON mode silences through it, so its output follows its own context and no
// process-wide state.

#include <string>
#include <string_view>
#include <vector>

namespace zv::cli::app::output {

using Row = std::vector<std::string>;

class Sink {
 public:
  explicit Sink(bool json) : json_(json) {}

  bool json() const { return json_; }

  // Styled lines on stdout (see output.hpp); nothing in JSON mode.
  void print_dim(std::string_view text) const;
  void print_cyan(std::string_view text) const;
  void print_yellow(std::string_view text) const;
  void print_green(std::string_view text) const;

  // ASCII grid fitted to the console, printed in either mode; with no rows the dim
  // "(no results)" line, which JSON mode silences.
  void print_table(const Row& headers, const std::vector<Row>& rows) const;

 private:
  bool json_;
};

}  // namespace zv::cli::app::output
