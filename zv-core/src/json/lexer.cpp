/*
 * Decodes JSON strings, converts number text to doubles and turns byte indexes into lines and
 * columns. The string reader moves the lexer's cursor p_ as it goes, while the number conversion
 * works on text the cursor has already passed. Both return false with err filled in on failure.
 * Errors are placed from the cursor, so a byte has to be consumed before the error that should
 * point after it is made.
 */
#include "json/lexer.hpp"

#include <cstring>
#include <system_error>

namespace zv::core::json::detail {

Error place(std::string_view text, std::size_t i, std::string_view message) {
  std::size_t start_of_line = 0;
  std::size_t line = 1;
  for (std::size_t k = 0; k < i; ++k) {
    if (text[k] == '\n') {
      ++line;
      start_of_line = k + 1;
    }
  }
  return Error{std::string(message), line, i - start_of_line};
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes U+20AC, for example, in the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give
// E2 82 AC. Surrogates do not get here, as string() joins or refuses them first.
void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool Lexer::string(std::string& out, Error& err) {
  out.clear();
  bool bad_utf8 = false;
  for (;;) {
    const char* run = p_;
    while (p_ != end_) {
      auto c = static_cast<unsigned char>(*p_);
      if (c < 0x80) {
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++p_;
      } else {
        std::size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(p_),
                                      reinterpret_cast<const unsigned char*>(end_));
        if (n == 0) {
          // The scan goes on past a malformed byte, so the failure is reported at the closing
          // quote, and a bad escape or control character met before that quote is reported
          // instead.
          bad_utf8 = true;
          n = 1;
        }
        p_ += n;
      }
    }
    out.append(run, p_);
    if (p_ == end_) {
      err = error(eof_string);
      return false;
    }
    char c = *p_++;
    if (c == '"') {
      if (bad_utf8) {
        err = error(invalid_code_point);
        return false;
      }
      return true;
    }
    if (c != '\\') {
      err = error(control_character);
      return false;
    }
    if (p_ == end_) {
      err = error(eof_string);
      return false;
    }
    char e = *p_++;
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto hex4 = [&](std::uint32_t& v) -> bool {
          if (end_ - p_ < 4) {
            p_ = end_;
            err = error(eof_string);
            return false;
          }
          int a = hex_digit(p_[0]), b = hex_digit(p_[1]), c2 = hex_digit(p_[2]), d = hex_digit(p_[3]);
          // All four bytes are consumed before they are judged, so a bad digit is reported after
          // the fourth.
          p_ += 4;
          if (a < 0 || b < 0 || c2 < 0 || d < 0) {
            err = error(invalid_escape);
            return false;
          }
          v = static_cast<std::uint32_t>((a << 12) | (b << 8) | (c2 << 4) | d);
          return true;
        };
        std::uint32_t n;
        if (!hex4(n)) return false;
        if (n >= 0xDC00 && n <= 0xDFFF) {
          err = error(lone_surrogate);
          return false;
        }
        if (n >= 0xD800 && n <= 0xDBFF) {
          if (p_ == end_) {
            err = error(eof_string);
            return false;
          }
          if (*p_ != '\\') {
            ++p_;
            err = error(end_of_hex_escape);
            return false;
          }
          ++p_;
          if (p_ == end_) {
            err = error(eof_string);
            return false;
          }
          if (*p_ != 'u') {
            ++p_;
            err = error(end_of_hex_escape);
            return false;
          }
          ++p_;
          std::uint32_t n2;
          if (!hex4(n2)) return false;
          if (n2 < 0xDC00 || n2 > 0xDFFF) {
            err = error(lone_surrogate);
            return false;
          }
          n = (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
        }
        push_utf8(out, n);
        break;
      }
      default:
        err = error(invalid_escape);
        return false;
    }
  }
}

bool Lexer::to_double(const char* first, const char* last, double& out, Error& err) {
  auto r = std::from_chars(first, last, out);
  if (r.ec == std::errc{} && r.ptr == last) return true;
  if (r.ec != std::errc::result_out_of_range) {
    err = error(invalid_number);
    return false;
  }
  // Out of range: decide between overflow (refused) and underflow (zero) from
  // the decimal magnitude of the text.
  const char* q = first;
  bool negative = *q == '-';
  if (negative) ++q;
  // Decimal place of the first non-zero digit, counted from the point: 123 gives 3, 0.5 gives 0
  // and 0.001 gives -2.
  long magnitude = 0;
  bool seen_nonzero = false;
  while (q != last && *q >= '0' && *q <= '9') {
    if (*q != '0') seen_nonzero = true;
    if (seen_nonzero) ++magnitude;
    ++q;
  }
  if (q != last && *q == '.') {
    ++q;
    while (q != last && *q >= '0' && *q <= '9') {
      if (!seen_nonzero) {
        if (*q != '0') seen_nonzero = true;
        else --magnitude;
      }
      ++q;
    }
  }
  long exponent = 0;
  if (q != last && (*q == 'e' || *q == 'E')) {
    ++q;
    bool neg_exp = false;
    if (*q == '+' || *q == '-') neg_exp = *q++ == '-';
    while (q != last) {
      // Digits are ignored once the exponent has reached a million, which keeps it from
      // overflowing.
      if (exponent < 1'000'000) exponent = exponent * 10 + (*q - '0');
      ++q;
    }
    if (neg_exp) exponent = -exponent;
  }
  // 1e400 gives 1 + 400 and is refused, while 1e-400 gives 1 - 400 and becomes a zero with the
  // sign of the text.
  if (magnitude + exponent > 0) {
    err = error(number_out_of_range);
    return false;
  }
  out = negative ? -0.0 : 0.0;
  return true;
}

}  // namespace zv::core::json::detail
