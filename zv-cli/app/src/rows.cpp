#include <zv/cli/app/rows.hpp>

#include <string>

#include <zv/cli/app/context.hpp>

namespace zv::cli::app {

using zv::args::ArgMatches;
using zv::args::Command;
using zv::args::ReadError;

Command requiring_subcommand(Command c) { return std::move(c).subcommand_required(true).arg_required_else_help(true); }

Command command_of(std::string_view word, GrammarBuilder grammar, SubcommandTable below) {
  Command c{std::string(word)};
  if (grammar) c = grammar(std::move(c));
  if (below) c = requiring_subcommand(add_subcommands(std::move(c), below()));
  return c;
}

Command add_subcommands(Command parent, Subcommands rows) {
  for (const Subcommand& row : rows) {
    parent.subcommand(command_of(row.word, row.grammar, row.below).about(std::string(row.about)));
  }
  return parent;
}

std::expected<const Subcommand*, ReadError> chosen_row(Subcommands rows, const ArgMatches& parent_matches) {
  const std::string_view word = parent_matches.subcommand_name();
  if (word.empty()) return std::unexpected(zv::args::missing_subcommand_error());
  for (const Subcommand& row : rows) {
    if (row.word == word) return &row;
  }
  return std::unexpected(zv::args::unrecognized_subcommand_error(word));
}

std::optional<ReadError> check_command(Reader read, SubcommandTable below, const ArgMatches& own_matches) {
  if (read) {
    if (auto refused = read(own_matches)) return refused;
  }
  if (!below) return std::nullopt;
  return check_subcommands(below(), own_matches);
}

asio::awaitable<int> run_command(Runner run, SubcommandTable below, const ArgMatches& own_matches, Context& ctx) {
  if (run) co_return co_await run(own_matches, ctx);
  if (below) co_return co_await run_subcommands(below(), own_matches, ctx);
  co_return ctx.not_available();
}

std::optional<ReadError> check_subcommands(Subcommands rows, const ArgMatches& parent_matches) {
  auto row = chosen_row(rows, parent_matches);
  if (!row) return std::move(row.error());
  return check_command((*row)->read, (*row)->below, parent_matches.subcommand_matches());
}

asio::awaitable<int> run_subcommands(Subcommands rows, const ArgMatches& parent_matches, Context& ctx) {
  auto row = chosen_row(rows, parent_matches);
  if (!row) co_return 2;  // checked before the runtime started
  co_return co_await run_command((*row)->run, (*row)->below, parent_matches.subcommand_matches(), ctx);
}

}  // namespace zv::cli::app
