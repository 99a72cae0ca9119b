#pragma once
// A line editor with a prompt and a history (libedit) that tells an interrupt (Ctrl+C), the
// end of input (Ctrl+D, or the end of a non-terminal input) and other failures apart. One
// read at a time; reads block, so callers run them on the blocking pool.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace zv::platform {

struct LineReadError {
  enum class Kind { interrupted, eof, other };
  Kind kind = Kind::other;
  std::string text;  // for `other`
};

class LineEditor {
 public:
  // The editor on standard input and output (prompts and echo go to standard error so that
  // standard output stays the program's). The error text when it cannot be set up.
  static std::expected<std::unique_ptr<LineEditor>, std::string> create(std::string_view program_name);
  virtual ~LineEditor() = default;

  virtual std::expected<std::string, LineReadError> read_line(std::string_view prompt) = 0;
  virtual void add_history(std::string_view line) = 0;
};

}  // namespace zv::platform
