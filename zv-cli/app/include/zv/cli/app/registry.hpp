#pragma once
// The command registry: one row per top-level command family. The root grammar, the order of
// the root help, the words the pre-scan knows and the dispatch all come from the rows, so a
// new family is its own folder plus one row in the program's table (program/src/families.cpp).
// The words below a family are rows too (rows.hpp), with the same grammar, reader and runner.

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/app/rows.hpp>

namespace zv::cli::app {

class Context;

// The gate of a gated family: nothing when it admits the user; else it has answered itself
// (as an unknown word would be answered, or why it cannot tell) and gives the exit status.
using Gate = asio::awaitable<std::optional<int>> (*)(Context& ctx);
// A gated family that parses the words after its word by hand.
using WordsRunner = asio::awaitable<int> (*)(std::vector<std::string> words, Context& ctx);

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
  // The family's own command (named after its word) gets what `grammar` adds, then the commands
  // of the rows `below` it. Reading checks `read`, then the chosen row below; running runs `run`,
  // else the chosen row below, else answers "'<command>' is not available in this build".
  GrammarBuilder grammar = nullptr;
  Reader read = nullptr;
  Runner run = nullptr;
  SubcommandTable below = nullptr;  // the family's subcommand rows; it then needs one of them
  // A gated family is no part of the root grammar or help: the pre-scan sends the line past the
  // root parse to the gate, and only then is it parsed with the family's grammar.
  Gate gate = nullptr;
  // Set instead of `grammar` and `run` by a gated family without a grammar: it gets the words.
  WordsRunner run_words = nullptr;

  bool named_by(std::string_view w) const;
};

using Families = std::span<const Family>;

inline constexpr std::string_view program_version = "3.0.0";

// The row named by `word` (its word or a visible alias), or nullptr.
const Family* find_family(Families families, std::string_view word);

// The family's own command, named after its word, with everything below it.
zv::args::Command family_command(const Family& family);

// How a root definition holds the families: each with its whole subtree, or each as a stand-in
// (its word, aliases and about line) whose subtree the parser builds when a line enters it.
enum class Subtrees { whole, deferred };

// The root definition, built anew on every call; gated rows are left out. Both forms parse
// every line alike and give the same texts; the deferred one refers to the rows of `families`,
// which must outlive it.
zv::args::Command root_command(Families families, Subtrees how = Subtrees::whole);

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
// program in usage lines. The root holds each family as a stand-in (its word, aliases and about
// line), and the parse builds the subtree of the family it enters, so a start builds one
// family's grammar, or none for the root's help, version and errors; every text and match is
// the one root_command would give.
ParseOutcome parse_root(Families families, std::span<const std::string> argv);

// The selected command's words below the root ("games search"), for messages about it.
std::string command_path(const zv::args::ArgMatches& root_matches);

}  // namespace zv::cli::app
