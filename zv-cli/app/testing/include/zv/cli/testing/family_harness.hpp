#pragma once

// Parses words against one family tree hung below a bare program root and
// hands the family's matches to its reader.

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <zv/args/parse.hpp>
#include <zv/cli/testing/line_output.hpp>

namespace zv::cli::testing {

struct Refusal {
  std::string_view why;
  std::vector<std::string> words;
  std::string_view text;  // part of the message
};

template <class Build, class Read>
class Family {
 public:
  Family(std::string word, Build build, Read read) : word_(std::move(word)), build_(build), read_(read) {}

  zv::args::Command root() const {
    return zv::args::Command("zentravoke").subcommand_required(true).subcommand(build_(zv::args::Command(word_)));
  }

  // The record of a line that must parse.
  auto parsed(std::vector<std::string> words) const {
    using R = typename decltype(read_(std::declval<const zv::args::ArgMatches&>()))::value_type;
    auto m = matches(std::move(words));
    if (!m) return R{};
    auto r = read_(m->subcommand_matches());
    if (!r) {
      ADD_FAILURE() << r.error().message;
      return R{};
    }
    return std::move(*r);
  }

  // The alternative T of the record of a line that must parse. Only T is copied out: a copy
  // of the whole record would instantiate every family member's copy in each test file.
  template <class T>
  T get(std::vector<std::string> words) const {
    auto m = matches(words);
    if (!m) return T{};
    auto r = read_(m->subcommand_matches());
    if (!r) {
      ADD_FAILURE() << r.error().message;
      return T{};
    }
    const T* t = std::get_if<T>(&*r);
    if (!t) {
      ADD_FAILURE() << "another alternative was selected for " << ::testing::PrintToString(words);
      return T{};
    }
    return *t;
  }

  // A line that the parser must refuse with status 2 and a message holding `text`.
  void refused(const Refusal& c) const {
    SCOPED_TRACE(c.why);
    expect_usage_error(root(), line(c.words), c.text);
  }

  // The text printed for a line that ends in help (or in a usage error).
  std::string output(std::vector<std::string> words, int* status = nullptr) const {
    return line_output(root(), line(std::move(words)), status);
  }

 private:
  // The whole line: the program's name and the family's word before `words`.
  std::vector<std::string> line(std::vector<std::string> words) const {
    words.insert(words.begin(), word_);
    words.insert(words.begin(), "zentravoke");
    return words;
  }

  std::optional<zv::args::ArgMatches> matches(std::vector<std::string> words) const {
    auto m = zv::args::parse(root(), line(std::move(words)));
    if (!m) {
      ADD_FAILURE() << m.error().text;
      return std::nullopt;
    }
    return std::move(*m);
  }

  std::string word_;
  Build build_;
  Read read_;
};

inline bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

}  // namespace zv::cli::testing
