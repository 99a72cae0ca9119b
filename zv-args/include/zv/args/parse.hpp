#pragma once

// Parsing a command line against a definition.
//
// Rules the parser applies (the behaviour scripts rely on):
// - `-h` prints the short help of the command it follows, `--help` the long
//   help; every command that has subcommands also has a `help [COMMAND]...`
//   subcommand printing the long help of the named command. `-V`/`--version`
//   exist only on commands that set a version. All go to stdout, status 0.
// - A global argument is accepted before or after subcommand words at any
//   depth; a subcommand defining an argument with the same id takes the word
//   itself, and giving it there also sets the global.
// - An option or switch given twice is refused (unless it allows several).
// - A separate word beginning with '-' is never taken as a value (write
//   `--dx=-5`), except for arguments that allow it and the word "-" alone.
// - `--` ends the options: every later word is positional.
// - Integers are decimal with an optional leading '+' (and '-' for signed
//   types); ranges are checked after reading.
// - Words that are not valid UTF-8 are refused unless they are the value of a
//   path argument.
// - A command that requires a subcommand and is given nothing at all (or an
//   `arg_required_else_help` command given no argument) prints its short help
//   to stderr with status 2; every other error prints to stderr, status 2.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::args {

enum class ErrorKind : std::uint8_t {
  display_help,                          // stdout, 0
  display_version,                       // stdout, 0
  display_help_on_missing_argument,      // stderr, 2
  missing_subcommand,
  invalid_subcommand,
  unknown_argument,
  missing_required_argument,
  missing_value,
  invalid_value,
  value_validation,
  argument_conflict,
  unexpected_value,
  too_many_values,
  invalid_utf8,
};

struct ParseError {
  ErrorKind kind;
  std::string text;  // the whole message as printed, ending in a newline

  int exit_code() const {
    return kind == ErrorKind::display_help || kind == ErrorKind::display_version ? 0 : 2;
  }
  bool use_stderr() const { return exit_code() != 0; }
};

// Parses argv (argv[0] is the program path; its file name names the program
// in usage lines when it is valid UTF-8, else the root's name is used).
std::expected<ArgMatches, ParseError> parse(const Command& root, std::span<const std::string> argv);

// The program name for usage lines, from argv[0].
std::string bin_name_from(std::span<const std::string> argv, std::string_view fallback);

// A reader's failure as a usage error carrying the root's usage line.
ParseError read_error_to_parse_error(const ReadError& e, const Command& root, std::string_view bin_name);

// Help of the command reached by `path` (subcommand names below root), as
// -h (long = false) or --help (long = true) prints it.
std::string render_help(const Command& root, std::span<const std::string> path, std::string_view bin_name,
                        bool long_help);

// The usage line (without "Usage: ") of the command reached by `path`.
std::string render_usage(const Command& root, std::span<const std::string> path, std::string_view bin_name);

}  // namespace zv::args
