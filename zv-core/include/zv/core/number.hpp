#pragma once

// Number text as the rest of the toolkit reads and writes it. The readers
// follow the decimal grammar (and error texts) of the adapter tools' original
// command-line parser, so that scripts see the same refusals: an optional
// leading `+` (and `-` for signed types), decimal digits only, no blanks, no
// hexadecimal prefix.

#include <concepts>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

namespace zv::core {

enum class ParseIntError {
  empty,          // "cannot parse integer from empty string"
  invalid_digit,  // "invalid digit found in string"
  pos_overflow,   // "number too large to fit in target type"
  neg_overflow,   // "number too small to fit in target type"
};
std::string_view message(ParseIntError);

enum class ParseFloatError {
  empty,    // "cannot parse float from empty string"
  invalid,  // "invalid float literal"
};
std::string_view message(ParseFloatError);

template <class T>
concept ParsableInt = std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t> ||
                      std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t> ||
                      std::same_as<T, std::int8_t> || std::same_as<T, std::int16_t> ||
                      std::same_as<T, std::int32_t> || std::same_as<T, std::int64_t>;

// Reads a whole text as a decimal integer of type T.
// - empty text: empty;
// - a lone sign, `-` on an unsigned type, or any byte that is not a digit
//   (blanks, `0x`, `_`, a second sign): invalid_digit;
// - a value beyond T's range: pos_overflow / neg_overflow.
// Digits are read left to right and the first fault found wins, so "300x"
// read as u8 overflows before the `x` is seen.
template <ParsableInt T>
std::expected<T, ParseIntError> parse_int(std::string_view text);

extern template std::expected<std::uint8_t, ParseIntError> parse_int(std::string_view);
extern template std::expected<std::uint16_t, ParseIntError> parse_int(std::string_view);
extern template std::expected<std::uint32_t, ParseIntError> parse_int(std::string_view);
extern template std::expected<std::uint64_t, ParseIntError> parse_int(std::string_view);
extern template std::expected<std::int8_t, ParseIntError> parse_int(std::string_view);
extern template std::expected<std::int16_t, ParseIntError> parse_int(std::string_view);
extern template std::expected<std::int32_t, ParseIntError> parse_int(std::string_view);
extern template std::expected<std::int64_t, ParseIntError> parse_int(std::string_view);

// Reads a whole text as a floating-point number, correctly rounded.
// Grammar: [+-]? ( "inf" | "infinity" | "nan" | digits ["." digits?] [exp]
// | "." digits [exp] ), exp = [eE] [+-]? digits; the words in any letter case.
// "1.", ".5", "1e5", "+3" are accepted; ".", "e5", "1e", "0x10", " 1" are not.
// Values beyond the type's range become +-infinity, values too small for it
// become +-0 (no error), as the original tools behave.
std::expected<double, ParseFloatError> parse_f64(std::string_view text);
std::expected<float, ParseFloatError> parse_f32(std::string_view text);

// Shortest text that reads back to the same value, in the layout the JSON
// writer uses: "1.0", "0.25", "1e16", "1.5e-7", "-0.0"; decimal notation for
// a decimal point position from 10^-5 to 10^16, scientific outside it.
// Non-finite values give "NaN", "inf", "-inf" (the JSON writer writes null
// for them instead and never calls this with one).
std::string format_f64_shortest(double value);
// The same for a single-precision value: digits shortest for f32
// (0.1f gives "0.1", not "0.10000000149011612"); decimal notation for a
// decimal point position from 10^-6 to 10^13 ("1e13" for 1e13f).
std::string format_f32_shortest(float value);
// The same two texts appended to `out`, without building a string of their own.
void append_f64_shortest(std::string& out, double value);
void append_f32_shortest(std::string& out, float value);

// Display text of a number: shortest round-trip digits, never an exponent, no
// fraction for an integral value: 300, -2, 1.5, 0.25, 10000000000000000,
// 0.00000015. Non-finite: "NaN", "inf", "-inf".
std::string format_f64_display(double value);

// Debug text of a number: as the display text but an integral value keeps
// ".0", and values below 1e-4 or from 1e16 on use an exponent:
// 1.0, 0.5, 1e16, 1e-5, 1.5e-7.
std::string format_f64_debug(double value);
std::string format_f32_debug(float value);

}  // namespace zv::core
