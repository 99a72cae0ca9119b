#pragma once
// The top level of a session's lines as rows: the command word of a line, lower-cased, names its
// row, and the row's handler gets the line.

#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <asio/awaitable.hpp>

#include <zv/core/text.hpp>

#include "local_commands.hpp"
#include <zv/core/rows.hpp>

namespace zv::cli::commands::ble::session {

// A line as the row of its command word sees it.
struct Line {
  std::string_view typed;    // the whole line as typed (`text` and `voice` take it)
  std::string_view command;  // the command word, lower-cased
  WordCursor& words;         // the words after it, read in order
};

template <class Session>
struct LineRow {
  std::string_view word;
  asio::awaitable<Outcome> (*run)(const Line& line, Session& s);
};

// A group's answer as the line's outcome.
inline Outcome outcome_of(Done done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return Continue{};
}

// One line through a session's rows: the lines every session answers alike first, then the row of
// the command word; a word without a row fails the line.
template <class Session, std::size_t N>
asio::awaitable<Outcome> execute_line(const LineRow<Session> (&rows)[N], std::string line, Session& s) {
  const auto all = split_words(line);
  if (all.empty()) co_return Continue{};
  const std::string cmd = core::to_ascii_lowercase(all[0]);
  if (auto common = run_common_line(cmd)) co_return std::move(*common);
  const auto* row = core::find_row(rows, cmd);
  if (!row) co_return fail(fmt::format("unknown command: {} (try 'help')", all[0]));
  WordCursor words(all);
  co_return co_await row->run(Line{line, cmd, words}, s);
}

}  // namespace zv::cli::commands::ble::session
