#pragma once
// A table test of a function that words values (an error in a front end's words, a record as a
// printer shows it): each row a value, the text it must give and why; a row whose text differs
// fails under its why. For test programs only: it reports through GoogleTest.

#include <cstddef>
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

// Every kind of an error up to `last` (the enum's last) has a row of `cases`, so that a table of
// an error's words checks each text a front end can print.
template <class T, class Kind>
void expect_every_kind(const std::vector<TextCase<T>>& cases, Kind last) {
  std::vector<bool> rowed(static_cast<std::size_t>(last) + 1);
  for (const auto& c : cases) rowed.at(static_cast<std::size_t>(c.value.kind)) = true;
  for (std::size_t k = 0; k < rowed.size(); ++k) EXPECT_TRUE(rowed[k]) << "kind " << k << " has no row";
}

}  // namespace zv::testkit
