#include <zv/core/unicode_properties.hpp>

#include <algorithm>
#include <span>

#include <zv/core/unicode.hpp>

namespace zv::core::unicode {

namespace t = zv::core::unicode_tables;

namespace {

// Range boundaries [start0, end0 + 1, start1, end1 + 1, ...]: inside when an odd number of
// boundaries are at or below `c`.
bool in_ranges(const std::uint32_t* boundaries, std::size_t size, char32_t c) {
  const std::span<const std::uint32_t> b{boundaries, size};
  const auto above = std::upper_bound(b.begin(), b.end(), static_cast<std::uint32_t>(c));
  return (above - b.begin()) % 2 == 1;
}

}  // namespace

GeneralCategory general_category(char32_t c) {
  if (c > 0x10FFFF) return GeneralCategory::unassigned;
  const std::span<const std::uint32_t> runs{t::general_category_runs, t::general_category_runs_size};
  // The last run starting at or before `c`; the first run starts at U+0000.
  const auto after = std::upper_bound(runs.begin(), runs.end(), static_cast<std::uint32_t>(c) << 5 | 31u);
  return static_cast<GeneralCategory>(*(after - 1) & 31u);
}

bool is_prepended_concatenation_mark(char32_t c) {
  return in_ranges(t::prepended_concatenation_mark, t::prepended_concatenation_mark_size, c);
}
bool is_default_ignorable(char32_t c) { return in_ranges(t::default_ignorable, t::default_ignorable_size, c); }
bool is_grapheme_extend(char32_t c) { return in_ranges(t::grapheme_extend, t::grapheme_extend_size, c); }
bool is_cased(char32_t c) { return in_ranges(t::cased, t::cased_size, c); }
bool is_case_ignorable(char32_t c) { return in_ranges(t::case_ignorable, t::case_ignorable_size, c); }
bool is_east_asian_wide(char32_t c) { return in_ranges(t::east_asian_wide, t::east_asian_wide_size, c); }

void append_lowercase_alone(std::string& out, char32_t c) {
  // Expansions are few: a linear walk.
  for (std::size_t i = 0; i + 1 < t::lowercase_expansions_size;) {
    const std::uint32_t from = t::lowercase_expansions[i];
    const std::uint32_t count = t::lowercase_expansions[i + 1];
    if (from == c) {
      for (std::uint32_t k = 0; k < count; ++k) append_utf8(out, t::lowercase_expansions[i + 2 + k]);
      return;
    }
    i += 2 + count;
  }
  // Pairs (code point, lower case), sorted by code point.
  const std::size_t pairs = t::lowercase_pairs_size / 2;
  std::size_t lo = 0;
  std::size_t hi = pairs;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (t::lowercase_pairs[2 * mid] < c) lo = mid + 1;
    else hi = mid;
  }
  if (lo < pairs && t::lowercase_pairs[2 * lo] == c) c = t::lowercase_pairs[2 * lo + 1];
  append_utf8(out, c);
}

std::string_view tables_version() { return t::unicode_version; }

}  // namespace zv::core::unicode
