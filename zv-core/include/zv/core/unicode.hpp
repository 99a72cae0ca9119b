#pragma once

// Unicode helpers over UTF-8 text. Texts are std::string / std::string_view
// holding UTF-8; where a text may be ill-formed the function says what it
// does with the bad bytes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv::core {

inline constexpr char32_t replacement_char = U'\uFFFD';

// --- UTF-8 validity and decoding -------------------------------------------

// Where a text stops being UTF-8. Message texts:
// "invalid utf-8 sequence of {error_len} bytes from index {valid_up_to}" or,
// when the text ends inside a sequence, "incomplete utf-8 byte sequence from
// index {valid_up_to}".
struct Utf8Error {
  std::size_t valid_up_to = 0;
  std::optional<std::size_t> error_len;  // none: the text ended mid-sequence
};
std::string message(const Utf8Error&);

// Strict UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
std::expected<void, Utf8Error> validate_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);

// Decodes the character at `pos` and advances `pos` past it. An ill-formed
// sequence gives U+FFFD and advances past its maximal subpart (the longest
// prefix that could have started a valid sequence, at least one byte).
// Returns none at the end of the text.
std::optional<char32_t> next_char(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `c`; a surrogate or a value above U+10FFFF is
// appended as U+FFFD.
void append_utf8(std::string& out, char32_t c);
// The character's escape as the program's texts write it: \u{hex}, lower-case digits, no
// leading zeros ("\u{7}", "\u{202e}").
void append_unicode_escape(std::string& out, char32_t c);

// Valid UTF-8 copy of bytes: each maximal ill-formed subpart becomes one
// U+FFFD, every valid sequence is kept as it is.
std::string from_utf8_lossy(std::string_view bytes);
std::string from_utf8_lossy(std::span<const std::uint8_t> bytes);

// --- White space -------------------------------------------------------------

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_whitespace(char32_t c);

// Remove White_Space characters from both ends / the start / the end. Bytes
// that are not valid UTF-8 count as non-space and are kept.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The words between runs of White_Space; no empty words.
std::vector<std::string_view> split_whitespace(std::string_view text);

// --- Case ----------------------------------------------------------------------

// Full Unicode lower-casing, language-neutral: one character may become
// several ('İ' U+0130 gives "i\u0307"), and a capital sigma at the end of a
// word becomes 'ς' (elsewhere 'σ'). Ill-formed bytes become U+FFFD.
std::string to_lowercase(std::string_view text);

// --- Terminal width ----------------------------------------------------------

// Columns a character takes in a terminal: 2 for East Asian Wide and
// Fullwidth characters (CJK, most emoji), 0 for combining marks, format and
// other zero-width characters (U+200B, U+200D, variation selectors, Hangul
// medial vowels and final consonants) and for control characters, 1 for the
// rest (soft hyphen and East Asian Ambiguous characters included).
int char_width(char32_t c);

// Sum of char_width over the text (ill-formed bytes count as U+FFFD, 1).
std::size_t display_width(std::string_view text);

// Number of characters (ill-formed subparts count one each).
std::size_t char_count(std::string_view text);

// --- Cutting without breaking characters -------------------------------------

// The first `n` characters of a text (all of it when it is shorter); an
// ill-formed subpart counts as one character.
std::string_view take_chars(std::string_view text, std::size_t n);

// Whether a cut at byte `index` leaves whole characters on both sides: true
// at 0 and at the end, false past the end, else whether the byte there is
// not a UTF-8 continuation byte.
bool is_char_boundary(std::string_view text, std::size_t index);

// The largest position <= `index` (capped at the text's size) that does not
// fall inside a UTF-8 sequence, for cutting a text at a byte budget.
std::size_t floor_char_boundary(std::string_view text, std::size_t index);

}  // namespace zv::core
