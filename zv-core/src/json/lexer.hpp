#pragma once
// Token-level reading shared by the value-tree parser and the record reader.
// Places and texts follow serde_json so that messages match: `error` places a
// failure after the last consumed byte, `peek_error` on the byte being looked at.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>
#include <zv/core/json.hpp>

namespace zv::core::json::detail {

inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_code_point = "invalid unicode code point";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view recursion_limit_exceeded = "recursion limit exceeded";

struct Number {
  enum class Kind { unsigned_integer, signed_integer, floating } kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  // An integer written without fraction or exponent but beyond 64 bits: read as floating point,
  // as serde reads it, with its digits kept so that an integer member can say it is out of range.
  std::string_view long_integer;
};

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), 0 when
// it is not one (overlong, surrogate, beyond U+10FFFF, cut short).
inline std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  unsigned char c = *p;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) { n = 3; lo = 0xA0; }
  else if (c >= 0xE1 && c <= 0xEC) n = 3;
  else if (c == 0xED) { n = 3; hi = 0x9F; }
  else if (c >= 0xEE && c <= 0xEF) n = 3;
  else if (c == 0xF0) { n = 4; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else if (c == 0xF4) { n = 4; hi = 0x8F; }
  else return 0;
  if (static_cast<std::size_t>(end - p) < n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  return n;
}

// Position of byte index i as serde_json counts it.
Error place(std::string_view text, std::size_t i, std::string_view message);

class Lexer {
 public:
  explicit Lexer(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  std::size_t index() const { return static_cast<std::size_t>(p_ - begin_); }
  std::string_view text() const { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }
  bool at_end() const { return p_ == end_; }
  char peek_char() const { return *p_; }
  void eat() { ++p_; }

  // Skips whitespace; false at the end of the text.
  bool skip_ws() {
    while (p_ != end_) {
      char c = *p_;
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t') ++p_;
      else return true;
    }
    return false;
  }

  Error error(std::string_view message) const { return place(text(), index(), message); }
  Error peek_error(std::string_view message) const {
    std::size_t i = index() + 1;
    std::size_t n = static_cast<std::size_t>(end_ - begin_);
    return place(text(), i < n ? i : n, message);
  }

  // Open containers (serde's remaining depth starts at 128).
  bool enter() { return ++depth_ < recursion_limit; }
  void leave() { --depth_; }
  std::size_t depth_ = 0;

  // After the first letter has been consumed: the rest of null/true/false.
  bool ident(std::string_view rest, Error& err) {
    for (char c : rest) {
      if (p_ == end_) {
        err = error(eof_value);
        return false;
      }
      char got = *p_++;
      if (got != c) {
        err = error(expected_ident);
        return false;
      }
    }
    return true;
  }

  // After the opening quote: the string's content into `out` (cleared first).
  bool string(std::string& out, Error& err);

  // At the first byte of a number ('-' or a digit), nothing consumed.
  bool number(Number& out, Error& err) {
    const char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ == end_) {
      err = error(eof_value);
      return false;
    }
    char c = *p_++;
    std::uint64_t sig = 0;
    bool long_integer = false;
    if (c == '0') {
      if (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
        err = peek_error(invalid_number);
        return false;
      }
    } else if (c >= '1' && c <= '9') {
      sig = static_cast<std::uint64_t>(c - '0');
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
        auto d = static_cast<std::uint64_t>(*p_ - '0');
        if (sig > (UINT64_MAX - d) / 10) long_integer = true;
        else sig = sig * 10 + d;
        ++p_;
      }
    } else {
      err = error(invalid_number);
      return false;
    }
    bool is_float = long_integer;
    bool zero_significand = !long_integer && sig == 0;
    bool fraction_or_exponent = false;
    if (p_ != end_ && *p_ == '.') {
      is_float = fraction_or_exponent = true;
      ++p_;
      const char* digits = p_;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
        if (*p_ != '0') zero_significand = false;
        ++p_;
      }
      if (p_ == digits) {
        err = peek_error(p_ == end_ ? eof_value : invalid_number);
        return false;
      }
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = fraction_or_exponent = true;
      ++p_;
      bool positive_exponent = true;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) positive_exponent = *p_++ == '+';
      if (p_ == end_) {
        err = error(eof_value);
        return false;
      }
      char e = *p_++;
      if (e < '0' || e > '9') {
        err = error(invalid_number);
        return false;
      }
      // The exponent is read as a 32-bit value, as serde does: where it overflows, a positive
      // exponent of a non-zero number is out of range at that digit; any other gives zero.
      std::int32_t exponent = e - '0';
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
        const int digit = *p_++ - '0';
        if (exponent > INT32_MAX / 10 || (exponent == INT32_MAX / 10 && digit > INT32_MAX % 10)) {
          if (positive_exponent && !zero_significand) {
            err = error(number_out_of_range);
            return false;
          }
          while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
          break;
        }
        exponent = exponent * 10 + digit;
      }
    }
    if (!is_float) {
      if (!negative) {
        out.kind = Number::Kind::unsigned_integer;
        out.u = sig;
        return true;
      }
      if (sig == 0) {
        out.kind = Number::Kind::floating;
        out.f = -0.0;
        return true;
      }
      if (sig <= (std::uint64_t{1} << 63)) {
        out.kind = Number::Kind::signed_integer;
        out.i = static_cast<std::int64_t>(0 - sig);
        return true;
      }
    }
    out.kind = Number::Kind::floating;
    if (!fraction_or_exponent) out.long_integer = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return to_double(start, p_, out.f, err);
  }

 private:
  bool to_double(const char* first, const char* last, double& out, Error& err);

  const char* begin_;
  const char* p_;
  const char* end_;
};

// Parses one value at the lexer's place (whitespace first) into `out`,
// counting containers on the lexer's depth.
bool parse_value(Lexer& lx, nlohmann::json& out, Error& err);

// Checks the syntax of one value and drops it; containers are tracked without
// recursion and without the depth limit (serde's ignored values).
bool skip_value(Lexer& lx, Error& err);

}  // namespace zv::core::json::detail
