#pragma once
// The command registry: one row per top-level command family. The root grammar, the order of
// the root help, the words the pre-scan knows and the dispatch all come from the rows, so a
// new family is its own folder plus one row in the program's table (program/src/families.cpp).

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::app {

class Context;

// Adds the family's arguments and subcommands to its own command (named after the row's word).
using GrammarBuilder = zv::args::Command (*)(zv::args::Command family);
// Reads the family's matches into its record once, before the runtime starts, so that a line
// the grammar accepts but the record refuses ends as a usage error (status 2) like a parse
// error; nothing when the record can be read.
using Reader = std::optional<zv::args::ReadError> (*)(const zv::args::ArgMatches& family_matches);
// Runs the selected command and returns the process exit status. `family_matches` are the
// matches of the family's own command (the root's below it).
using Runner = asio::awaitable<int> (*)(const zv::args::ArgMatches& family_matches, Context& ctx);
// The gate of a gated family: answers itself and returns false when the word must look unknown
// to this user.
using Gate = asio::awaitable<bool> (*)(Context& ctx);

struct Family {
  std::string_view word;
  // Visible aliases, shown in the root help; empty entries are unused.
  std::array<std::string_view, 2> aliases{};
  // The one line of the root help; it also replaces the family command's own description.
  std::string_view about;
  // A hidden command: the pre-scan recognises its first word (and `help <word>`).
  bool hidden = false;
  // The family needs a subcommand and shows its help when given none.
  bool requires_subcommand = false;
  GrammarBuilder grammar = nullptr;  // nullptr: no arguments of its own
  Reader read = nullptr;             // nullptr: nothing to check before the runtime
  Runner run = nullptr;              // nullptr: "'<command>' is not available in this build"
  // A gated family is no part of the root grammar or help: the pre-scan sends the line past the
  // root parse to the gate, and only then is it parsed with the family's grammar.
  Gate gate = nullptr;

  bool named_by(std::string_view w) const;
};

using Families = std::span<const Family>;

// A Reader made of a family's record reader: `.read = zv::cli::app::check_with<parse_x_command>`.
template <auto ReadRecord>
std::optional<zv::args::ReadError> check_with(const zv::args::ArgMatches& family_matches) {
  auto record = ReadRecord(family_matches);
  if (!record) return std::move(record.error());
  return std::nullopt;
}

inline constexpr std::string_view program_version = "3.0.0";

// The row named by `word` (its word or a visible alias), or nullptr.
const Family* find_family(Families families, std::string_view word);

// `c` needing a subcommand and showing its help when given none.
zv::args::Command requiring_subcommand(zv::args::Command c);

// The complete root definition, built anew on every call; gated rows are left out.
zv::args::Command root_command(Families families);

// What the root parse decided: a family to run, or a text to print and the status to end with
// (help and version: stdout, 0; usage errors: stderr, 2).
struct ParseOutcome {
  const Family* family = nullptr;  // set when a command is to run
  bool json = false;               // --json anywhere on the line
  zv::args::ArgMatches matches;    // the whole match tree when `family` is set
  int status = 0;
  std::string text;
  bool to_stderr = false;
};

// argv as the operating system gave it: argv[0] is the program path, whose file name names the
// program in usage lines.
ParseOutcome parse_root(Families families, std::span<const std::string> argv);

// The selected command's words below the root ("games search"), for messages about it.
std::string command_path(const zv::args::ArgMatches& root_matches);

}  // namespace zv::cli::app
