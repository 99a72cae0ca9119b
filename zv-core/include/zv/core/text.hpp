#pragma once

// Small text and list routines shared by command families: cutting option
// values into lists, and the list transforms between parsing and printing.

#include <cstddef>
#include <expected>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zv::core {

// ASCII-only case mapping and comparison, for protocol words and names
// whose rules say "ASCII case-insensitive"; other bytes are left alone.
std::string to_ascii_lowercase(std::string_view text);
std::string to_ascii_uppercase(std::string_view text);
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

// Splits at every comma, trims Unicode White_Space from each piece and drops
// the pieces that are then empty. "A , ,B" gives A, B; " , ," gives nothing.
std::vector<std::string> split_trimmed_strings(std::string_view text);

// The words between runs of Unicode White_Space, as owned texts.
std::vector<std::string> split_to_strings(std::string_view text);

// For every element that is an integer in the signed 64-bit range: "0x" and
// its lower-case hexadecimal digits, at least two (4 -> 0x04, 4096 -> 0x1000);
// a negative value as its 64-bit two's complement (sixteen digits). Floats,
// integers above i64, and non-numbers are skipped.
std::vector<std::string> integer_values_as_hex(const std::vector<nlohmann::json>& values);

// Each word in full Unicode lower case ("ÄBC" -> "äbc").
std::vector<std::string> lowercase_words(std::span<const std::string> words);

// Lines of a text: split after each line feed, drop a final "\n" and then a
// "\r" before it from each piece, leave out the empty pieces. A final line
// without a line feed is kept; blanks are not trimmed.
std::vector<std::string> split_nonempty_lines(std::string_view text);

// Pieces between commas, empty ones left out, blanks kept: ",a,,b," -> a, b.
std::vector<std::string> split_nonempty_commas(std::string_view text);

// `count` separate copies of `text`.
std::vector<std::string> repeat_text(std::string_view text, std::size_t count);

// The members of `first` that are not in `second`, as references into
// `first`, in `first`'s own iteration order. Works for std::set,
// std::unordered_set and anything with the same find/end interface.
template <class Set>
std::vector<std::reference_wrapper<const typename Set::value_type>> set_difference(
    const Set& first, const Set& second) {
  std::vector<std::reference_wrapper<const typename Set::value_type>> out;
  for (const auto& item : first)
    if (second.find(item) == second.end()) out.emplace_back(item);
  return out;
}

// Copies of the last `limit` items of a buffer, newest (back) first; the
// buffer is not changed. The session's full-screen view shows 20.
template <class Range>
std::vector<std::string> collect_view_items_bounded(const Range& buffer, std::size_t limit = 20) {
  std::vector<std::string> out;
  for (auto it = std::rbegin(buffer); it != std::rend(buffer) && out.size() < limit; ++it)
    out.emplace_back(*it);
  return out;
}

// Applies `parse` to each item in order and collects the values; the first
// error stops the work and is the result (later items are not parsed).
// `parse` returns std::expected<T, E>.
template <class Range, class Parse>
auto collect_all(const Range& items, Parse&& parse)
    -> std::expected<std::vector<typename std::invoke_result_t<Parse&, decltype(*std::begin(items))>::value_type>,
                     typename std::invoke_result_t<Parse&, decltype(*std::begin(items))>::error_type> {
  using Result = std::invoke_result_t<Parse&, decltype(*std::begin(items))>;
  std::vector<typename Result::value_type> out;
  for (const auto& item : items) {
    auto r = parse(item);
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace zv::core
