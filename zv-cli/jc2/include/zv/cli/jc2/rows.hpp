#pragma once

// The rows of `ble jc2` and `ondrel jc2`. A line of either tree reaches the adapter through the
// tree's link record (`Link::Record`: device id, session key and wait over BLE; device id and
// --json over USB), which the tree reads beside the record of the word itself; the word's
// command takes both, `run_x(link, word, ctx)`, or the link alone, `run_x(link, ctx)`. A tree
// describes its link to these rows by one plain struct, `Link` in its own namespace:
//
//   struct Link {
//     using Record = ...;                                   // the link record
//     static Command arguments(Command own);                // the link alone (with its help)
//     static Command around(Command own, Command (*word)(Command));           // a word's own
//     static Command around_settings(Command own, Command (*word)(Command));  // the IMU settings'
//     static std::expected<Record, ReadError> read(const ArgMatches& own);
//   };
//
// and names its rows in the order of its help:
//   {..., commands::jc2::rumble_row<Link, run_rumble>, commands::jc2::imu_aim_row<imu_aim_subcommands>}
// The rows both trees show alike (the same word and help line) are written once here; a word each
// tree shows its own way is a `word_row`, `linked_row` or `link_row` in the tree's table.
//
// A query with a record of its own (`Record::query` asks for it) is a query row: the tree's
// generic command, `Queries::run<Record, Printers>`, asks over the tree's link and prints the
// answer with the tree's printer of the query (zv/cli/jc2/query.hpp). The query rows both trees
// show alike are `query_rows`, which each tree splices into its table after `detail`; `status`
// and `detail` are query rows of each tree's own table, since their help lines differ.

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <zv/cli/app/rows.hpp>
#include <zv/cli/jc2/grammar/jc2_words.hpp>
#include <zv/cli/jc2/query.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::cli::commands::jc2 {

// A word whose record `ReadRecord` reads and `Run` runs.
template <app::GrammarBuilder Grammar, auto ReadRecord, auto Run>
constexpr app::Subcommand row(std::string_view word, std::string_view about) {
  return {.word = word,
          .about = about,
          .grammar = Grammar,
          .read = app::check_with<ReadRecord>,
          .run = app::run_with<ReadRecord, Run>};
}

// The link record and the word's own record of one line.
template <class Link, auto ReadWord>
using Linked = std::pair<typename Link::Record,
                         typename decltype(ReadWord(std::declval<const zv::args::ArgMatches&>()))::value_type>;

// The word's record, then the link's, from the same matches: the first fault, or both.
template <class Link, auto ReadWord>
std::expected<Linked<Link, ReadWord>, zv::args::ReadError> read_linked(const zv::args::ArgMatches& own) {
  auto word = ReadWord(own);
  if (!word) return std::unexpected(std::move(word.error()));
  auto link = Link::read(own);
  if (!link) return std::unexpected(std::move(link.error()));
  return Linked<Link, ReadWord>{std::move(*link), std::move(*word)};
}

// `Run(link, word, ctx)`; the record lives in the row's runner until that is done.
template <class Link, auto ReadWord, auto Run>
auto run_linked(const Linked<Link, ReadWord>& record, app::Context& ctx) {
  return Run(record.first, record.second, ctx);
}

// A word with a record of its own: `Grammar` adds all the command takes, the link's arguments
// included (the words that place their own arguments among the link's in their own way).
template <class Link, app::GrammarBuilder Grammar, auto ReadWord, auto Run>
constexpr app::Subcommand linked_row(std::string_view word, std::string_view about) {
  return row<Grammar, read_linked<Link, ReadWord>, run_linked<Link, ReadWord, Run>>(word, about);
}

template <class Link, app::GrammarBuilder Own>
zv::args::Command around(zv::args::Command c) {
  return Link::around(std::move(c), Own);
}
template <class Link, app::GrammarBuilder Own>
zv::args::Command around_settings(zv::args::Command c) {
  return Link::around_settings(std::move(c), Own);
}

// A word whose own arguments (`Own`) lie inside the link's.
template <class Link, app::GrammarBuilder Own, auto ReadWord, auto Run>
constexpr app::Subcommand word_row(std::string_view word, std::string_view about) {
  return linked_row<Link, around<Link, Own>, ReadWord, Run>(word, about);
}
// The same for the IMU settings words.
template <class Link, app::GrammarBuilder Own, auto ReadWord, auto Run>
constexpr app::Subcommand settings_row(std::string_view word, std::string_view about) {
  return linked_row<Link, around_settings<Link, Own>, ReadWord, Run>(word, about);
}

// A word that sends the bare request: the link alone.
template <class Link, auto Run>
constexpr app::Subcommand link_row(std::string_view word, std::string_view about) {
  return row<Link::arguments, Link::read, Run>(word, about);
}

template <class Link, auto Run>
inline constexpr app::Subcommand rumble_row =
    word_row<Link, rumble_arguments, read_rumble, Run>("rumble", "Trigger JoyCon2 sample haptic feedback");

template <app::SubcommandTable Below>
inline constexpr app::Subcommand imu_channel_row{
    .word = "imu-channel", .about = "Query or switch IMU gesture recognition channel", .below = Below};
template <app::SubcommandTable Below>
inline constexpr app::Subcommand imu_aim_row{
    .word = "imu-aim", .about = "Configure IMU aim-as-right-stick control", .below = Below};
template <app::SubcommandTable Below>
inline constexpr app::Subcommand imu_mouse_row{
    .word = "imu-mouse", .about = "Configure IMU gyro mouse control", .below = Below};

// `get` below `imu-channel` (its `set` says different things in each tree).
template <class Link, auto Run>
inline constexpr app::Subcommand imu_channel_get_row = link_row<Link, Run>("get", "Query current IMU gesture channel");

// The words below `imu-aim` and `imu-mouse`: query the record, enable and edit it, disable it.
template <class Link, auto Get, auto Set, auto Off>
app::Subcommands imu_aim_rows() {
  static constexpr app::Subcommand rows[] = {
      link_row<Link, Get>("get", "Query current IMU aim config"),
      settings_row<Link, imu_aim_set_arguments, read_imu_aim_set, Set>("set", "Enable and update IMU aim config"),
      link_row<Link, Off>("off", "Disable IMU aim"),
  };
  return rows;
}

template <class Link, auto Get, auto Set, auto Off>
app::Subcommands imu_mouse_rows() {
  static constexpr app::Subcommand rows[] = {
      link_row<Link, Get>("get", "Query current IMU mouse config"),
      settings_row<Link, imu_mouse_set_arguments, read_imu_mouse_set, Set>("set", "Enable and update IMU mouse config"),
      link_row<Link, Off>("off", "Disable IMU mouse"),
  };
  return rows;
}

// A query with a record, each tree printing it with its printer in `Printers`.
template <class Link, class Queries, class Record, const Shown& Printers>
constexpr app::Subcommand query_row(std::string_view word, std::string_view about) {
  return link_row<Link, Queries::template run<Record, Printers>>(word, about);
}
// The same for a query both trees print alike; `Text` is the record's printer,
// `std::string (*)(const Record&)`.
template <class Link, class Queries, class Record, std::string (*Text)(const Record&)>
constexpr app::Subcommand query_row(std::string_view word, std::string_view about) {
  return query_row<Link, Queries, Record, shown<Record, Text>>(word, about);
}

template <class... Rows>
constexpr std::array<app::Subcommand, sizeof...(Rows)> rows_of(Rows... rows) {
  return {rows...};
}

// The queries both trees show, in the order of their help, each tree's `Queries` running them.
template <class Link, class Queries>
constexpr auto query_rows() {
  return rows_of(query_row<Link, Queries, protocol::jc2::Jc2Families, family_shown>(
      "family", "Query current left/right parser family"));
}

// The rows of each part in turn, as one table.
template <std::size_t... N>
constexpr std::array<app::Subcommand, (N + ... + 0)> spliced(const std::array<app::Subcommand, N>&... parts) {
  std::array<app::Subcommand, (N + ... + 0)> all{};
  std::size_t at = 0;
  const auto put = [&all, &at](const auto& part) {
    for (const auto& row : part) all[at++] = row;
  };
  (put(parts), ...);
  return all;
}

}  // namespace zv::cli::commands::jc2
