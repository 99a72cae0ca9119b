#pragma once
// The top level of a session's lines as rows: the command word of a line, lower-cased, names its
// row, and the row's handler gets the line.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <asio/awaitable.hpp>

#include <zv/core/text.hpp>

#include <zv/cli/ble_session/hid_words.hpp>

#include "local_commands.hpp"

namespace zv::cli::commands::ble::session {

// A line as the row of its command word sees it.
struct Line {
  std::string_view typed;    // the whole line as typed (`text` and `voice` take it)
  std::string_view command;  // the command word, lower-cased
  WordCursor& words;         // the words after it, read in order
};

// Whether `help` lists a row's word: aliases (further rows naming the same handler) and the
// words the help leaves out are not looked for there.
enum class InHelp : std::uint8_t { listed, alias, unlisted };

template <class Session>
struct LineRow {
  std::string_view word;
  asio::awaitable<Outcome> (*run)(const Line& line, Session& s);
  InHelp help = InHelp::listed;
};

// The number of rows of a C array or a std::array of rows.
template <class Rows>
inline constexpr std::size_t rows_in = std::tuple_size_v<Rows>;
template <class Row, std::size_t N>
inline constexpr std::size_t rows_in<Row[N]> = N;

// A session's table with one row per HID word (`hid_mode_rules`, in their order) spliced in
// between `before` and the tables `after`, each running `hid`: the HID words are named in one
// place.
template <class Session, class Before, class... After>
constexpr auto with_hid_rows(const Before& before, asio::awaitable<Outcome> (*hid)(const Line&, Session&),
                             const After&... after) {
  std::array<LineRow<Session>, rows_in<Before> + std::size(hid_mode_rules) + (rows_in<After> + ... + 0)> rows{};
  std::size_t i = 0;
  for (const auto& row : before) rows[i++] = row;
  for (const auto& rule : hid_mode_rules) rows[i++] = {rule.word, hid};
  auto append = [&](const auto& part) {
    for (const auto& row : part) rows[i++] = row;
  };
  (append(after), ...);
  return rows;
}

// The words of a table that `help` lists.
template <class Session>
std::vector<std::string_view> help_words(std::span<const LineRow<Session>> rows) {
  std::vector<std::string_view> words;
  for (const auto& row : rows)
    if (row.help == InHelp::listed) words.push_back(row.word);
  return words;
}

// A group's answer as the line's outcome.
inline Outcome outcome_of(Done done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return Continue{};
}

// One line through a session's rows: the lines every session answers alike first, then the row of
// the command word; a word without a row fails the line.
template <class Session>
asio::awaitable<Outcome> execute_line(std::span<const LineRow<Session>> rows, std::string line, Session& s) {
  const auto all = split_words(line);
  if (all.empty()) co_return Continue{};
  const std::string cmd = core::to_ascii_lowercase(all[0]);
  if (auto common = run_common_line(cmd)) co_return std::move(*common);
  const auto row = std::ranges::find(rows, std::string_view(cmd), &LineRow<Session>::word);
  if (row == rows.end()) co_return fail(fmt::format("unknown command: {} (try 'help')", all[0]));
  WordCursor words(all);
  co_return co_await row->run(Line{line, cmd, words}, s);
}

}  // namespace zv::cli::commands::ble::session
