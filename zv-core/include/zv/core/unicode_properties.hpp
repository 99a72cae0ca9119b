#pragma once

// Unicode character properties the text functions need (terminal width, debug escapes,
// lower-casing), looked up in tables the program carries: src/text/unicode_tables.cpp, written
// by tools/unicode_tables/generate.cpp from ICU. The program itself needs no ICU; the text
// tests compare every table with ICU on every code point.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zv::core::unicode {

// The General_Category values, numbered as ICU numbers them.
enum class GeneralCategory : std::uint8_t {
  unassigned,
  uppercase_letter,
  lowercase_letter,
  titlecase_letter,
  modifier_letter,
  other_letter,
  non_spacing_mark,
  enclosing_mark,
  combining_spacing_mark,
  decimal_digit_number,
  letter_number,
  other_number,
  space_separator,
  line_separator,
  paragraph_separator,
  control,
  format,
  private_use,
  surrogate,
  dash_punctuation,
  start_punctuation,
  end_punctuation,
  connector_punctuation,
  other_punctuation,
  math_symbol,
  currency_symbol,
  modifier_symbol,
  other_symbol,
  initial_punctuation,
  final_punctuation,
};

// Values above U+10FFFF are unassigned and have none of the properties.
GeneralCategory general_category(char32_t c);
bool is_prepended_concatenation_mark(char32_t c);
bool is_default_ignorable(char32_t c);
bool is_grapheme_extend(char32_t c);
bool is_cased(char32_t c);
bool is_case_ignorable(char32_t c);
// East_Asian_Width Wide or Fullwidth.
bool is_east_asian_wide(char32_t c);

// Appends the UTF-8 lower case of `c` taken on its own, language-neutral: usually one
// character, 'İ' U+0130 gives "i\u0307". Context rules (final sigma) are the caller's.
void append_lowercase_alone(std::string& out, char32_t c);

// The Unicode version the tables were generated from.
std::string_view tables_version();

}  // namespace zv::core::unicode

// The generated data.
namespace zv::core::unicode_tables {
extern const char unicode_version[];
extern const std::uint32_t general_category_runs[];
extern const std::size_t general_category_runs_size;
extern const std::uint32_t prepended_concatenation_mark[];
extern const std::size_t prepended_concatenation_mark_size;
extern const std::uint32_t default_ignorable[];
extern const std::size_t default_ignorable_size;
extern const std::uint32_t grapheme_extend[];
extern const std::size_t grapheme_extend_size;
extern const std::uint32_t cased[];
extern const std::size_t cased_size;
extern const std::uint32_t case_ignorable[];
extern const std::size_t case_ignorable_size;
extern const std::uint32_t east_asian_wide[];
extern const std::size_t east_asian_wide_size;
extern const std::uint32_t lowercase_pairs[];
extern const std::size_t lowercase_pairs_size;
extern const std::uint32_t lowercase_expansions[];
extern const std::size_t lowercase_expansions_size;
}  // namespace zv::core::unicode_tables
