#pragma once
// A command line taken through the program's root grammar, as the program parses it, and what
// it chose: the family's record, a row's record, the words of the rows, or the refusal.

#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zv/cli/program.hpp>
#include <zv/cli/testing/family_record.hpp>
#include <zv/cli/testing/row_record.hpp>

namespace zv::cli::testing {

// The outcome of the program's words (without the program's name).
inline zv::cli::ParseOutcome root_parse(std::vector<std::string> words) {
  words.insert(words.begin(), "zentravoke");
  return zv::cli::parse_root(words);
}

// The record of a line that must parse, as the family record T.
template <class T>
T parsed(std::vector<std::string> words) {
  zv::cli::ParseOutcome o = root_parse(std::move(words));
  try {
    return family_record<T>(o);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return T{};
  }
}

// The record that the row reading with `Read` makes of a line that must parse.
template <auto Read>
RecordOf<Read> rec(std::vector<std::string> words) {
  zv::cli::ParseOutcome o = root_parse(std::move(words));
  try {
    return row_record<Read>(o);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return {};
  }
}

// The words of the rows a line that must parse chose, as "config list".
inline std::string chosen(std::vector<std::string> words) {
  zv::cli::ParseOutcome o = root_parse(std::move(words));
  try {
    return words_of(chosen_rows(o));
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return {};
  }
}

// A line the root must refuse as a usage error on stderr, with a message holding `text`.
inline void expect_refused(const LineRefusal& c) {
  SCOPED_TRACE(c.why);
  zv::cli::ParseOutcome o = root_parse(c.words);
  EXPECT_FALSE(o.family);
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(o.to_stderr);
  EXPECT_NE(o.text.find(c.text), std::string::npos) << o.text;
}

}  // namespace zv::cli::testing
