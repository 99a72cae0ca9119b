/*
 * Converts text to integers and floats, and floats back to text. Integer parsing builds the value
 * digit by digit with overflow checks. Float parsing checks the grammar itself before
 * std::from_chars computes the value, and the Shape from that check decides what a range error
 * turns into. Both directions of float work are templates shared by double and float: formatting
 * takes the shortest digits from std::to_chars and places the point or exponent as a Layout says.
 * The public functions at the end mostly just pick a type and a layout, and no state is kept
 * between calls.
 */
#include <zv/core/number.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace zv::core {

std::string_view message(ParseIntError e) {
  switch (e) {
    case ParseIntError::empty:
      return "cannot parse integer from empty string";
    case ParseIntError::invalid_digit:
      return "invalid digit found in string";
    case ParseIntError::pos_overflow:
      return "number too large to fit in target type";
    case ParseIntError::neg_overflow:
      return "number too small to fit in target type";
  }
  // Reached only for a value outside the enumerators listed in the switch.
  return "invalid integer";
}

std::string_view message(ParseFloatError e) {
  switch (e) {
    case ParseFloatError::empty:
      return "cannot parse float from empty string";
    case ParseFloatError::invalid:
      return "invalid float literal";
  }
  return "invalid float literal";
}

// Accepts one optional sign and then decimal digits only, with no spaces or separators. Leading
// zeros are harmless, since they leave the value at 0. The scan stops at the first error, so for
// an 8-bit unsigned type "300x" reports pos_overflow and the 'x' is never reached.
template <ParsableInt T>
std::expected<T, ParseIntError> parse_int(std::string_view text) {
  if (text.empty()) return std::unexpected(ParseIntError::empty);
  bool negative = false;
  std::string_view digits = text;
  if (text[0] == '+' || text[0] == '-') {
    if (text.size() == 1) return std::unexpected(ParseIntError::invalid_digit);
    if (text[0] == '+') {
      digits.remove_prefix(1);
    } else if constexpr (std::is_signed_v<T>) {
      // For an unsigned T this branch is not compiled and the '-' stays in `digits`, so the loop
      // rejects it: even "-0" is an invalid_digit there.
      negative = true;
      digits.remove_prefix(1);
    }
  }
  T value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(ParseIntError::invalid_digit);
    auto d = static_cast<T>(c - '0');
    const auto overflow = negative ? ParseIntError::neg_overflow : ParseIntError::pos_overflow;
    if (__builtin_mul_overflow(value, T{10}, &value)) return std::unexpected(overflow);
    // Negative numbers are built downwards because the minimum has no positive counterpart: "-128"
    // as int8 goes -1, -12, -120, -128, while building 128 first would overflow.
    bool over = negative ? __builtin_sub_overflow(value, d, &value)
                         : __builtin_add_overflow(value, d, &value);
    if (over) return std::unexpected(overflow);
  }
  return value;
}

// The template body is in this source file, so other sources can link only against the widths
// instantiated here.
template std::expected<std::uint8_t, ParseIntError> parse_int(std::string_view);
template std::expected<std::uint16_t, ParseIntError> parse_int(std::string_view);
template std::expected<std::uint32_t, ParseIntError> parse_int(std::string_view);
template std::expected<std::uint64_t, ParseIntError> parse_int(std::string_view);
template std::expected<std::int8_t, ParseIntError> parse_int(std::string_view);
template std::expected<std::int16_t, ParseIntError> parse_int(std::string_view);
template std::expected<std::int32_t, ParseIntError> parse_int(std::string_view);
template std::expected<std::int64_t, ParseIntError> parse_int(std::string_view);

namespace {

// Only `a` is folded, so `lower` has to be given in lower case already.
bool equals_ignore_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the decimal grammar and tells whether the value is so far from 1 that
// from_chars' range error means infinity (true) or zero (false).
struct Shape {
  bool valid = false;
  // Meaningful only together with `valid`; a rejected text leaves it false.
  bool huge = false;
};

// Accepts digits with an optional point and exponent, without a sign. One digit on either side of
// the point is enough, so "1." and ".5" pass while "." and "1e" fail.
Shape check_decimal(std::string_view s) {
  Shape shape;
  std::size_t i = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  // Position of the first non-zero digit relative to the decimal point.
  long long lead = 0;
  bool seen_nonzero = false;
  while (i < s.size() && is_digit(s[i])) {
    if (seen_nonzero) {
      ++lead;
    } else if (s[i] != '0') {
      seen_nonzero = true;
      // Counts integer digits from the first non-zero one: "0012" ends with lead 2, as 0.12 *
      // 10^2.
      lead = 1;
    }
    ++i;
    ++int_digits;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      if (!seen_nonzero) {
        if (s[i] != '0') {
          seen_nonzero = true;
        } else {
          // Each zero between the point and the first non-zero digit lowers the scale: "0.00123"
          // ends with -2, as 0.123 * 10^-2.
          --lead;
        }
      }
      ++i;
      ++frac_digits;
    }
  }
  if (int_digits + frac_digits == 0) return shape;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      neg = s[i] == '-';
      ++i;
    }
    if (i >= s.size()) return shape;
    while (i < s.size() && is_digit(s[i])) {
      // Growth stops once the exponent reaches a billion, which keeps it below 10^10 and clear of
      // overflow; the remaining digits are still consumed so that the grammar check can finish.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (neg) exponent = -exponent;
  }
  if (i != s.size()) return shape;
  shape.valid = true;
  // "1e400" gives 1 + 400, so huge; "1e-400" gives 1 - 400, so not.
  shape.huge = lead + exponent > 0;
  return shape;
}

template <class F>
std::expected<F, ParseFloatError> parse_float(std::string_view text) {
  if (text.empty()) return std::unexpected(ParseFloatError::empty);
  bool negative = false;
  std::string_view s = text;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    // std::from_chars takes no leading '+', so the sign is removed here. A second sign, as in
    // "+-1", then fails check_decimal.
    s.remove_prefix(1);
  }
  if (s.empty()) return std::unexpected(ParseFloatError::invalid);
  F value;
  if (equals_ignore_case(s, "inf") || equals_ignore_case(s, "infinity")) {
    value = std::numeric_limits<F>::infinity();
  } else if (equals_ignore_case(s, "nan")) {
    value = std::numeric_limits<F>::quiet_NaN();
  } else {
    Shape shape = check_decimal(s);
    if (!shape.valid) return std::unexpected(ParseFloatError::invalid);
    auto r = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      // On a range error std::from_chars leaves `value` unmodified, so it must be set here.
      value = shape.huge ? std::numeric_limits<F>::infinity() : F{0};
    } else if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) {
      return std::unexpected(ParseFloatError::invalid);
    }
  }
  // Applying the sign last covers infinity and zero too: "-0" yields negative zero.
  return negative ? -value : value;
}

// Where a layout writes decimal notation: when min_fixed < point <= max_fixed,
// point being the decimal exponent of the leading digit plus one
// (value = 0.d1d2d3... * 10^point); `whole` is appended to an integral value.
struct Layout {
  int min_fixed;
  int max_fixed;
  // Also follows a zero, but is not added in exponent notation.
  std::string_view whole;
};

// 1e-5 <= |v| < 1e16 stays decimal: 1e15 has point 16 and is written in full, 1e16 has point 17
// and becomes "1e16".
constexpr Layout json_layout{-5, 16, ".0"};
// 1e-6 <= |v| < 1e13 stays decimal.
constexpr Layout json32_layout{-6, 13, ".0"};
// Bounds this wide rule out exponent notation, so 1e21 is written with all its 22 digits.
constexpr Layout display_layout{std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), ""};
// 1e-4 <= |v| < 1e16 stays decimal.
constexpr Layout debug_layout{-4, 16, ".0"};

// Appends the shortest round-trip text of a value in the given layout. The
// JSON writer calls this per number, so it works on stack buffers and only
// ever grows `out`.
template <class F>
void append_float(std::string& out, F value, const Layout& layout) {
  // Tested before the sign, so a NaN with its sign bit set is still "NaN".
  if (std::isnan(value)) {
    out.append("NaN");
    return;
  }
  // signbit also catches negative zero, which a comparison with 0 would miss.
  if (std::signbit(value)) out.push_back('-');
  if (std::isinf(value)) {
    out.append("inf");
    return;
  }
  if (value == 0) {
    out.push_back('0');
    out.append(layout.whole);
    return;
  }
  // std::to_chars' shortest scientific text of the magnitude: "d[.ddd]e[+-]xx".
  char sci[64];
  const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific);
  char digits[32];
  int length = 0;
  int exp10 = 0;
  for (const char* p = sci; p != r.ptr; ++p) {
    if (is_digit(*p)) {
      digits[length++] = *p;
    } else if (*p == 'e') {
      ++p;
      // std::from_chars accepts a '-' but not a '+'.
      if (*p == '+') ++p;
      std::from_chars(p, r.ptr, exp10);
      break;
    }
  }
  while (length > 1 && digits[length - 1] == '0') --length;
  // 1234.5 arrives as "1.2345e+03": digits "12345" and point 4, so four digits go before the
  // point.
  const int point = exp10 + 1;
  if (point <= layout.min_fixed || point > layout.max_fixed) {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(length - 1));
    }
    out.push_back('e');
    char buf[8];
    const auto e = std::to_chars(buf, buf + sizeof buf, point - 1);
    out.append(buf, e.ptr);
  } else if (point <= 0) {
    // 0.00012 has digits "12" and point -3: three zeros follow "0." before the digits.
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits, static_cast<std::size_t>(length));
  } else if (point >= length) {
    // 1200 has digits "12" and point 4: two zeros fill up the integer before `whole`.
    out.append(digits, static_cast<std::size_t>(length));
    out.append(static_cast<std::size_t>(point - length), '0');
    out.append(layout.whole);
  } else {
    out.append(digits, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits + point, static_cast<std::size_t>(length - point));
  }
}

template <class F>
std::string format_float(F value, const Layout& layout) {
  std::string out;
  append_float(out, value, layout);
  return out;
}

}  // namespace

std::expected<double, ParseFloatError> parse_f64(std::string_view text) {
  return parse_float<double>(text);
}
std::expected<float, ParseFloatError> parse_f32(std::string_view text) {
  return parse_float<float>(text);
}

void append_f64_shortest(std::string& out, double value) { append_float(out, value, json_layout); }
// Must stay a float down to std::to_chars: widened to double, 0.1f would print as
// 0.10000000149011612.
void append_f32_shortest(std::string& out, float value) { append_float(out, value, json32_layout); }

std::string format_f64_shortest(double value) { return format_float(value, json_layout); }
std::string format_f32_shortest(float value) { return format_float(value, json32_layout); }
std::string format_f64_display(double value) { return format_float(value, display_layout); }
std::string format_f64_debug(double value) { return format_float(value, debug_layout); }
std::string format_f32_debug(float value) { return format_float(value, debug_layout); }

}  // namespace zv::core
