#pragma once
// The rows of the command tree. Each command word is a row {word, about, grammar, reader,
// runner}: the registry (registry.hpp) holds one per top-level word, and a family holds one per
// word below it, as deep as it goes. The commands of a level in the grammar, the check of its
// record before the runtime starts and the dispatch all come from its rows, so a new
// subcommand is one row plus its own code (zv-cli/CONTRIBUTING.md).
//
// A row reaches its record only through its own reader and runner, so a table of rows holds
// no variant of the records below it, and a file that includes a family's header instantiates
// none of them.

#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::app {

class Context;

// Adds what a command has of its own (arguments, aliases, a long description) to the command
// named after its row's word.
using GrammarBuilder = zv::args::Command (*)(zv::args::Command own);
// Reads the command's matches into its record once, before the runtime starts, so that a line
// the grammar accepts but the record refuses ends as a usage error (status 2) like a parse
// error; nothing when the record can be read.
using Reader = std::optional<zv::args::ReadError> (*)(const zv::args::ArgMatches& own_matches);
// Runs the command and returns the process exit status. `own_matches` are the matches of the
// row's own command; those of the levels above it are not passed.
using Runner = asio::awaitable<int> (*)(const zv::args::ArgMatches& own_matches, Context& ctx);

struct Subcommand;
using Subcommands = std::span<const Subcommand>;
// The rows of one level, kept by the function that returns them:
//   Subcommands subcommands() { static constexpr Subcommand rows[] = {...}; return rows; }
using SubcommandTable = Subcommands (*)();

// One word below a family, or below another subcommand. A row with `below` needs one of the
// words below it: the chosen row below is checked after this row's own reader, and runs when
// this row has no runner (a runner of its own runs instead and may call run_subcommands).
struct Subcommand {
  std::string_view word;
  // The one line of the parent's list, and the subcommand's own description.
  std::string_view about;
  GrammarBuilder grammar = nullptr;  // nullptr: nothing of its own
  Reader read = nullptr;             // nullptr: nothing to check before the runtime
  Runner run = nullptr;              // nullptr: the chosen row below, else not available
  SubcommandTable below = nullptr;   // nullptr: a word without words below it
};

// `c` needing a subcommand and showing its help when given none.
zv::args::Command requiring_subcommand(zv::args::Command c);

// The command named `word`: what `grammar` adds, then the commands of the rows `below` it
// (and then it needs one of them).
zv::args::Command command_of(std::string_view word, GrammarBuilder grammar, SubcommandTable below);

// `parent` with the commands of `rows`, in order, each with its row's about line.
zv::args::Command add_subcommands(zv::args::Command parent, Subcommands rows);

// The row that the matches of the level above `rows` chose. The errors are those of a grammar
// that disagrees with its rows (the parser refuses a missing or unknown word first): no word
// chosen, or a word without a row.
std::expected<const Subcommand*, zv::args::ReadError> chosen_row(Subcommands rows,
                                                                 const zv::args::ArgMatches& parent_matches);

// A command's reader, then that of the chosen row below it and so on down: the first error, or
// nothing when every record reads.
std::optional<zv::args::ReadError> check_command(Reader read, SubcommandTable below,
                                                 const zv::args::ArgMatches& own_matches);
// A command's runner, else the chosen row below it, else "not available" (status 1).
asio::awaitable<int> run_command(Runner run, SubcommandTable below, const zv::args::ArgMatches& own_matches,
                                 Context& ctx);

// check_command and run_command for the rows of the level below `parent_matches`.
std::optional<zv::args::ReadError> check_subcommands(Subcommands rows, const zv::args::ArgMatches& parent_matches);
asio::awaitable<int> run_subcommands(Subcommands rows, const zv::args::ArgMatches& parent_matches, Context& ctx);

// A Reader made of a record reader: `.read = zv::cli::app::check_with<read_x>`, where
// `std::expected<X, zv::args::ReadError> read_x(const zv::args::ArgMatches&)`.
template <auto ReadRecord>
std::optional<zv::args::ReadError> check_with(const zv::args::ArgMatches& own_matches) {
  auto record = ReadRecord(own_matches);
  if (!record) return std::move(record.error());
  return std::nullopt;
}

namespace rows_detail {
template <auto F, class... Args>
inline constexpr bool gives_int = std::is_same_v<std::invoke_result_t<decltype(F), Args...>, int>;
}  // namespace rows_detail

// A Runner made of a record reader and the function that runs the record:
// `.run = zv::cli::app::run_with<read_x, run_x>`. `run_x` takes the record, or the record and
// the context, and returns the status or an awaitable of it; the record lives until that
// awaitable is done, so `run_x` may take it by reference and hand it on.
template <auto ReadRecord, auto RunRecord>
asio::awaitable<int> run_with(const zv::args::ArgMatches& own_matches, Context& ctx) {
  auto record = ReadRecord(own_matches);
  if (!record) co_return 2;  // read once before the runtime started
  using Record = typename decltype(record)::value_type;
  if constexpr (std::is_invocable_v<decltype(RunRecord), Record&&, Context&>) {
    if constexpr (rows_detail::gives_int<RunRecord, Record&&, Context&>) {
      co_return RunRecord(std::move(*record), ctx);
    } else {
      co_return co_await RunRecord(std::move(*record), ctx);
    }
  } else if constexpr (rows_detail::gives_int<RunRecord, Record&&>) {
    co_return RunRecord(std::move(*record));
  } else {
    co_return co_await RunRecord(std::move(*record));
  }
}

// A Runner of a command without a record: `.run = zv::cli::app::run_with<run_x>`, where `run_x`
// takes the context or nothing.
template <auto RunAlone>
asio::awaitable<int> run_with(const zv::args::ArgMatches&, Context& ctx) {
  if constexpr (std::is_invocable_v<decltype(RunAlone), Context&>) {
    if constexpr (rows_detail::gives_int<RunAlone, Context&>) {
      co_return RunAlone(ctx);
    } else {
      co_return co_await RunAlone(ctx);
    }
  } else if constexpr (rows_detail::gives_int<RunAlone>) {
    co_return RunAlone();
  } else {
    co_return co_await RunAlone();
  }
}

}  // namespace zv::cli::app
