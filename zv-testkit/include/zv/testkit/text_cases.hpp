#pragma once
// A table test of a function that words values (an error in a front end's words, a record as a
// printer shows it): each row a value, the text it must give and why; a row whose text differs
// fails under its why. For test programs only: it reports through GoogleTest.

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zv::testkit {

template <class T>
struct TextCase {
  const char* why;
  T value;
  std::string text;
};

template <class T, class Words>
void expect_texts(const Words& words, const std::vector<TextCase<T>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(words(c.value), c.text);
  }
}

}  // namespace zv::testkit
