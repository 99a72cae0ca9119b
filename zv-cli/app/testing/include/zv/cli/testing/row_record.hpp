#pragma once
// What a line the root grammar parsed chose: the rows it went down (the family, then one row per
// level below it) and the record that a row's reader makes of its own matches, the one the root
// parse checks before the runtime starts and the row's runner reads again.

#include <expected>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zv/args/parse.hpp>
#include <zv/cli/app/registry.hpp>
#include <zv/cli/app/rows.hpp>
#include <zv/cli/program.hpp>
#include <zv/cli/testing/line_output.hpp>

namespace zv::cli::testing {

struct ChosenRow {
  std::string_view word;
  zv::cli::app::Reader read = nullptr;
  zv::cli::app::Runner run = nullptr;
  const zv::args::ArgMatches* matches = nullptr;  // the row's own
};

// The family, then the row chosen at each level below it; throws when the rows do not know a
// word the grammar took.
inline std::vector<ChosenRow> chosen_rows(const zv::cli::app::Family& family,
                                          const zv::args::ArgMatches& family_matches) {
  std::vector<ChosenRow> rows{{family.word, family.read, family.run, &family_matches}};
  zv::cli::app::SubcommandTable below = family.below;
  while (below) {
    const zv::args::ArgMatches& parent = *rows.back().matches;
    auto row = zv::cli::app::chosen_row(below(), parent);
    if (!row) throw std::runtime_error("no row: " + row.error().message);
    rows.push_back({(*row)->word, (*row)->read, (*row)->run, &parent.subcommand_matches()});
    below = (*row)->below;
  }
  return rows;
}

inline std::vector<ChosenRow> chosen_rows(const zv::cli::ParseOutcome& o) {
  if (!o.family) throw std::runtime_error("refused: " + o.text);
  return chosen_rows(*o.family, o.matches.subcommand_matches());
}

// The words of the chosen rows, as "config list".
inline std::string words_of(const std::vector<ChosenRow>& rows) {
  std::string words;
  for (const ChosenRow& r : rows) {
    if (!words.empty()) words += ' ';
    words += r.word;
  }
  return words;
}

template <auto Read>
using RecordOf = typename decltype(Read(std::declval<const zv::args::ArgMatches&>()))::value_type;

// The record that `Read` makes at the chosen row that checks its matches with `Read`; throws
// when no chosen row does, or when the record cannot be read.
template <auto Read>
RecordOf<Read> record_in(const std::vector<ChosenRow>& rows) {
  for (const ChosenRow& r : rows) {
    if (r.read != &zv::cli::app::check_with<Read>) continue;
    auto record = Read(*r.matches);
    if (!record) throw std::runtime_error("unreadable: " + record.error().message);
    return std::move(*record);
  }
  throw std::runtime_error("another command was selected");
}

template <auto Read>
RecordOf<Read> row_record(const zv::cli::ParseOutcome& o) {
  return record_in<Read>(chosen_rows(o));
}

// A help text lists `words` as commands ("\n  <word> ..."), in this order.
inline void expect_listed_in_order(const std::string& help, std::initializer_list<std::string_view> words) {
  std::size_t at = 0;
  for (std::string_view w : words) {
    SCOPED_TRACE(w);
    auto p = help.find("\n  " + std::string(w) + " ", at);
    ASSERT_NE(p, std::string::npos) << help;
    at = p;
  }
}

// A word without a runner answers "not available in this build": every word of `rows`, at
// every depth, runs itself or needs a word below it that does.
inline void expect_every_word_runs(zv::cli::app::Subcommands rows, const std::string& above) {
  for (const auto& row : rows) {
    const std::string words = above + " " + std::string(row.word);
    SCOPED_TRACE(words);
    EXPECT_TRUE(row.run || row.below);
    if (row.below) expect_every_word_runs(row.below(), words);
  }
}

// The words of every row of `rows` that has no rows below it, at every depth, each line
// starting with `above` ("jc2 mapping get"): the commands a line can end with.
inline void collect_leaf_words(zv::cli::app::Subcommands rows, const std::vector<std::string>& above,
                               std::vector<std::vector<std::string>>& leaves) {
  for (const auto& row : rows) {
    auto words = above;
    words.emplace_back(row.word);
    if (row.below)
      collect_leaf_words(row.below(), words, leaves);
    else
      leaves.push_back(std::move(words));
  }
}

// (Not `Refusal`: the ble harness has one of that name, and the test files meet in one batch.)
struct LineRefusal {
  std::string_view why;
  std::vector<std::string> words;
  std::string_view text;  // part of the message
};

// One family of the program's table hung below a bare program root, with its own texts (the
// root's one-line description does not replace them). Each line starts with the family's word,
// then the `lead` words (a subcommand under test, as "gen2-3rd" of `joycon`).
class RowFamily {
 public:
  explicit RowFamily(std::string_view word, std::vector<std::string> lead = {}) : word_(word), lead_(std::move(lead)) {}

  zv::args::Command root() const {
    return zv::args::Command("zentravoke").subcommand_required(true).subcommand(zv::cli::app::family_command(family()));
  }

  // The record `Read` makes of a line that must parse and read.
  template <auto Read>
  RecordOf<Read> get(std::vector<std::string> words) const {
    auto m = parse(words);
    if (!m) {
      ADD_FAILURE() << m.error().text;
      return {};
    }
    const auto& own = m->subcommand_matches();
    if (auto refused = zv::cli::app::check_command(family().read, family().below, own)) {
      ADD_FAILURE() << refused->message;
      return {};
    }
    try {
      return record_in<Read>(chosen_rows(family(), own));
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << " for " << ::testing::PrintToString(words);
      return {};
    }
  }

  // Nothing when a line parses and the record of every row it chose reads; else the message.
  std::optional<std::string> refusal(std::vector<std::string> words) const {
    auto m = parse(std::move(words));
    if (!m) return m.error().text;
    if (auto refused = zv::cli::app::check_command(family().read, family().below, m->subcommand_matches()))
      return refused->message;
    return std::nullopt;
  }

  // The lines (the family's word left out) that end at a row without rows below it, for a
  // family made without `lead` words.
  std::vector<std::vector<std::string>> leaf_lines() const {
    std::vector<std::vector<std::string>> leaves;
    if (family().below) collect_leaf_words(family().below(), {}, leaves);
    return leaves;
  }

  // The words of the rows a line that must parse chose, as "oa pending list".
  std::string chosen(std::vector<std::string> words) const {
    auto m = parse(words);
    if (!m) {
      ADD_FAILURE() << m.error().text;
      return {};
    }
    return words_of(chosen_rows(family(), m->subcommand_matches()));
  }

  // A line that the parser must refuse with status 2 and a message holding `text`.
  void refused(const LineRefusal& c) const {
    SCOPED_TRACE(c.why);
    expect_usage_error(root(), line(c.words), c.text);
  }

  // The text printed for a line that ends in help (or in a usage error).
  std::string output(std::vector<std::string> words, int* status = nullptr) const {
    return line_output(root(), line(std::move(words)), status);
  }

 private:
  // Looked up on use: the program's table may not be built yet when a test file's rows are.
  const zv::cli::app::Family& family() const {
    const zv::cli::app::Family* f = zv::cli::app::find_family(zv::cli::families(), word_);
    if (!f) throw std::runtime_error("no family " + word_);
    return *f;
  }

  // The whole line: the program's name, the family's word and the lead words before `words`.
  std::vector<std::string> line(std::vector<std::string> words) const {
    words.insert(words.begin(), lead_.begin(), lead_.end());
    words.insert(words.begin(), {"zentravoke", word_});
    return words;
  }

  std::expected<zv::args::ArgMatches, zv::args::ParseError> parse(std::vector<std::string> words) const {
    return zv::args::parse(root(), line(std::move(words)));
  }

  std::string word_;
  std::vector<std::string> lead_;
};

// A word's line with the fewest arguments it takes: the words of its rows, then its arguments.
struct ShortestLine {
  std::vector<std::string> words;
  std::vector<std::string> args;
};

// Every line in `lines` parses and reads, and every word below `family`'s word `top` (at any
// depth, without rows below it) has a line there, unless the word alone reads (a query without
// arguments): that is its shortest line.
template <std::size_t N>
void expect_shortest_lines_read(const RowFamily& family, const ShortestLine (&lines)[N], std::string_view top) {
  for (const ShortestLine& line : lines) {
    auto words = line.words;
    words.insert(words.end(), line.args.begin(), line.args.end());
    SCOPED_TRACE(::testing::PrintToString(words));
    EXPECT_EQ(family.refusal(words), std::nullopt);
  }
  for (const auto& leaf : family.leaf_lines()) {
    if (leaf.front() != top) continue;
    SCOPED_TRACE(::testing::PrintToString(leaf));
    bool listed = false;
    for (const ShortestLine& line : lines) listed = listed || line.words == leaf;
    if (listed) continue;
    EXPECT_EQ(family.refusal(leaf), std::nullopt) << "a word without its shortest line in the test";
  }
}

}  // namespace zv::cli::testing
