#pragma once
// A level of words as rows: a `static constexpr` table of records with a `word` member (aliases
// as further rows naming the same handler), and the one lookup every table of words uses.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

namespace zv::core {

// The row whose word is `word` exactly, or null.
template <class Row, std::size_t N>
const Row* find_row(const Row (&rows)[N], std::string_view word) {
  const auto* row = std::ranges::find(rows, word, &Row::word);
  return row == std::end(rows) ? nullptr : row;
}

}  // namespace zv::core
