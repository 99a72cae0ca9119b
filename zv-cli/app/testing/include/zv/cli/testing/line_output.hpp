#pragma once
// What the parser answers to a line it stops: the text of its help or usage error, and the
// status. The test harnesses of one family and of the program's rows share it.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <zv/args/parse.hpp>

namespace zv::cli::testing {

// The text printed for `words` (the program's name first) when the line ends in help or in a
// usage error, with its status in `status`; nothing, status 0, for a line that parses.
inline std::string line_output(const zv::args::Command& root, const std::vector<std::string>& words,
                               int* status = nullptr) {
  auto m = zv::args::parse(root, words);
  if (m) {
    if (status) *status = 0;
    return {};
  }
  if (status) *status = m.error().exit_code();
  return m.error().text;
}

// `words` must end in a usage error (status 2) whose message holds `text`.
inline void expect_usage_error(const zv::args::Command& root, const std::vector<std::string>& words,
                               std::string_view text) {
  auto m = zv::args::parse(root, words);
  ASSERT_FALSE(m) << "parsed";
  EXPECT_EQ(m.error().exit_code(), 2);
  EXPECT_NE(m.error().text.find(text), std::string::npos) << m.error().text;
}

}  // namespace zv::cli::testing
