#include <zv/core/number.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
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
    bool over = negative ? __builtin_sub_overflow(value, d, &value)
                         : __builtin_add_overflow(value, d, &value);
    if (over) return std::unexpected(overflow);
  }
  return value;
}

template std::expected<std::uint8_t, ParseIntError> parse_int(std::string_view);
template std::expected<std::uint16_t, ParseIntError> parse_int(std::string_view);
template std::expected<std::uint32_t, ParseIntError> parse_int(std::string_view);
template std::expected<std::uint64_t, ParseIntError> parse_int(std::string_view);
template std::expected<std::int8_t, ParseIntError> parse_int(std::string_view);
template std::expected<std::int16_t, ParseIntError> parse_int(std::string_view);
template std::expected<std::int32_t, ParseIntError> parse_int(std::string_view);
template std::expected<std::int64_t, ParseIntError> parse_int(std::string_view);

namespace {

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
  bool huge = false;
};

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
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (neg) exponent = -exponent;
  }
  if (i != s.size()) return shape;
  shape.valid = true;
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
      value = shape.huge ? std::numeric_limits<F>::infinity() : F{0};
    } else if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) {
      return std::unexpected(ParseFloatError::invalid);
    }
  }
  return negative ? -value : value;
}

// Shortest round-trip digits and the decimal exponent of the first digit:
// value = 0.d1d2d3... * 10^point.
template <class F>
void shortest_digits(F value, std::string& digits, int& point) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  // sci looks like "d[.ddd]e[+-]xx" for a positive finite value.
  auto e = sci.find('e');
  digits.clear();
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  point = exp10 + 1;
}

enum class Layout { json, json32, display, debug };

template <class F>
std::string format_float(F value, Layout layout) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(value)) out += '-';
  F magnitude = std::fabs(value);
  if (magnitude == 0) {
    out += layout == Layout::display ? "0" : "0.0";
    return out;
  }
  std::string digits;
  int point = 0;
  shortest_digits(magnitude, digits, point);
  const int n = static_cast<int>(digits.size());
  bool scientific = false;
  switch (layout) {
    case Layout::json:
      scientific = !(point > -5 && point <= 16);
      break;
    case Layout::json32:
      scientific = !(point > -6 && point <= 13);
      break;
    case Layout::display:
      scientific = false;
      break;
    case Layout::debug:
      // 1e-4 <= |v| < 1e16 stays decimal.
      scientific = !(point > -4 && point <= 16);
      break;
  }
  if (scientific) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(point - 1);
    return out;
  }
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    if (layout != Layout::display) out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

std::expected<double, ParseFloatError> parse_f64(std::string_view text) {
  return parse_float<double>(text);
}
std::expected<float, ParseFloatError> parse_f32(std::string_view text) {
  return parse_float<float>(text);
}

std::string format_f64_shortest(double value) { return format_float(value, Layout::json); }
std::string format_f32_shortest(float value) { return format_float(value, Layout::json32); }
std::string format_f64_display(double value) { return format_float(value, Layout::display); }
std::string format_f64_debug(double value) { return format_float(value, Layout::debug); }
std::string format_f32_debug(float value) { return format_float(value, Layout::debug); }

}  // namespace zv::core
