/*
 * Converts between bytes and hexadecimal text. The encoders differ only in letter case and
 * grouping, and all parsing rests on one digit lookup that returns -1 for anything else. Two
 * decoders exist with different error reports: one names the offending character, the other the
 * pair it sits in. A separate helper strips prefixes and Unicode whitespace from text, leaving
 * everything else for a decoder to judge.
 */
#include <zv/core/hex.hpp>

#include <fmt/format.h>

namespace zv::core::hex {
namespace {

constexpr char lower_digits[] = "0123456789abcdef";
constexpr char upper_digits[] = "0123456789ABCDEF";

std::string encode_with(std::span<const std::uint8_t> data, const char* digits) {
  // Sized up front, so each byte writes its two digits by index: byte i lands at 2i and 2i + 1.
  std::string out(data.size() * 2, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0x0f];
  }
  return out;
}

int digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte as a quoted character a reader can see, control bytes escaped.
std::string quoted(std::uint8_t c) {
  switch (c) {
    case '\t': return "'\\t'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    default: break;
  }
  if (c >= 0x20 && c < 0x7f) return fmt::format("'{}'", static_cast<char>(c));
  return fmt::format("'\\u{{{:x}}}'", c);
}

// Unicode White_Space, the property the command line splits on.
bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

// Length of the well-formed UTF-8 sequence at text[i] and its code point;
// 0 when the bytes there are not one.
std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t& cp) noexcept {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t n;
  // Smallest code point that needs this sequence length. Anything lower is an overlong form, such
  // as C0 80 for zero, and is rejected at the end.
  char32_t min;
  if ((b0 & 0xe0) == 0xc0) {
    n = 2, cp = b0 & 0x1f, min = 0x80;
  } else if ((b0 & 0xf0) == 0xe0) {
    n = 3, cp = b0 & 0x0f, min = 0x800;
  } else if ((b0 & 0xf8) == 0xf0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed, and this test also keeps the loop
  // below in bounds.
  if (text.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six bits: E3 80 80 goes from 0x3 to 0xc0 to 0x3000, the
    // ideographic space.
    cp = (cp << 6) | (b & 0x3f);
  }
  // Besides overlong forms, values above the Unicode range and surrogates are refused. The caller
  // may use cp only when the result isn't 0.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

}  // namespace

std::string encode(std::span<const std::uint8_t> data) { return encode_with(data, lower_digits); }

std::string encode_upper(std::span<const std::uint8_t> data) {
  return encode_with(data, upper_digits);
}

std::string encode_upper_spaced(std::span<const std::uint8_t> data) {
  std::string out;
  out.reserve(data.size() * 3);
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i != 0) out.push_back(' ');
    out.push_back(upper_digits[data[i] >> 4]);
    out.push_back(upper_digits[data[i] & 0x0f]);
  }
  return out;
}

std::vector<std::string> encode_upper_pairs(std::span<const std::uint8_t> data) {
  std::vector<std::string> out;
  out.reserve(data.size());
  for (const std::uint8_t byte : data) out.push_back({upper_digits[byte >> 4], upper_digits[byte & 0x0f]});
  return out;
}

bool is_hex_digit(char c) noexcept { return digit_value(c) >= 0; }

std::optional<std::uint32_t> parse_id_field(std::string_view text) {
  // Eight digits fill exactly 32 bits, so the accumulation below can't overflow. "7DF" gives 2015,
  // and a "0x" prefix fails because x is not a digit.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    const int d = digit_value(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

std::string message(const HexError& e) {
  switch (e.kind) {
    case HexError::Kind::odd_length: return "Odd number of digits";
    case HexError::Kind::invalid_character:
      return fmt::format("Invalid character {} at position {}", quoted(e.character), e.position);
  }
  return "invalid hex";
}

std::expected<std::vector<std::uint8_t>, HexError> decode(std::string_view text) {
  // Length is tested first, so "xyz" is reported as odd length and not as a bad character.
  if (text.size() % 2 != 0) return std::unexpected(HexError{HexError::Kind::odd_length});
  // Checking the whole text before converting means digit_value can't return -1 in the second
  // loop. The position reported is a byte index, so a multi-byte character is reported by its
  // first byte.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (digit_value(text[i]) < 0) {
      return std::unexpected(HexError{HexError::Kind::invalid_character, i,
                                      static_cast<std::uint8_t>(text[i])});
    }
  }
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(digit_value(text[2 * i]) << 4 | digit_value(text[2 * i + 1]));
  }
  return out;
}

std::string message(const PairError& e) {
  switch (e.kind) {
    case PairError::Kind::odd_length: return "odd number of hex characters";
    case PairError::Kind::invalid_pair:
      return fmt::format("invalid hex at position {}: invalid digit found in string", e.position);
  }
  return "invalid hex";
}

std::expected<std::vector<std::uint8_t>, PairError> decode_pairs(std::string_view text) {
  if (text.size() % 2 != 0) return std::unexpected(PairError{PairError::Kind::odd_length});
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    // A plus sign is accepted in the first place of a pair and counts as zero, so "+5" decodes to
    // 0x05. In the second place it is an error.
    const int hi = text[i] == '+' ? 0 : digit_value(text[i]);
    const int lo = digit_value(text[i + 1]);
    // The position is where the pair starts, not the bad digit itself: both "00g1" and "001g"
    // report 2.
    if (hi < 0 || lo < 0) return std::unexpected(PairError{PairError::Kind::invalid_pair, i});
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

// Repeated prefixes all come off, so "0x0x1F" becomes "1F". This happens before whitespace is
// dropped, so " 0x12" keeps its prefix and becomes "0x12".
std::string compact(std::string_view text) {
  while (text.starts_with("0x")) text.remove_prefix(2);
  while (text.starts_with("0X")) text.remove_prefix(2);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = utf8_sequence(text, i, cp);
    if (n == 0) {
      // Malformed bytes are kept one at a time, so a later decode still sees them.
      out.push_back(text[i++]);
      continue;
    }
    // The test is on code points, not bytes: C2 85 is dropped as U+0085, while a lone 0x85 is
    // malformed and stays.
    if (!is_white_space(cp)) out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace zv::core::hex
