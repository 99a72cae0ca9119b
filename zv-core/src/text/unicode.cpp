#include <zv/core/unicode.hpp>

#include <zv/core/unicode_properties.hpp>

#include <cstdint>
#include <cstring>
#include <string>

namespace zv::core {

namespace {

struct Decoded {
  char32_t c;
  std::size_t len;  // bytes consumed
  bool ok;          // false: `len` bytes are one maximal ill-formed subpart
  bool truncated;   // the ill-formed subpart ran into the end of the text
};

Decoded decode_at(std::string_view s, std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const std::size_t avail = s.size() - pos;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1, true, false};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t c;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {replacement_char, 1, false, false};
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= avail) return {replacement_char, i, false, true};
    const unsigned char b = p[i];
    if (b < lo || b > hi) return {replacement_char, i, false, false};
    lo = 0x80;
    hi = 0xBF;
    c = (c << 6) | (b & 0x3F);
  }
  return {c, need, true, false};
}

}  // namespace

std::string message(const Utf8Error& e) {
  if (e.error_len)
    return "invalid utf-8 sequence of " + std::to_string(*e.error_len) + " bytes from index " +
           std::to_string(e.valid_up_to);
  return "incomplete utf-8 byte sequence from index " + std::to_string(e.valid_up_to);
}

std::expected<void, Utf8Error> validate_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The files read whole (bonds, configuration) are almost all ASCII: eight bytes at a time.
    while (text.size() - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, 8);
      if ((word & 0x8080808080808080u) != 0) break;
      pos += 8;
    }
    if (pos == text.size()) break;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    Decoded d = decode_at(text, pos);
    if (!d.ok) {
      Utf8Error e{pos, std::nullopt};
      if (!d.truncated) e.error_len = d.len;
      return std::unexpected(e);
    }
    pos += d.len;
  }
  return {};
}

bool is_valid_utf8(std::string_view text) { return validate_utf8(text).has_value(); }

std::optional<char32_t> next_char(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  Decoded d = decode_at(text, pos);
  pos += d.len;
  return d.c;
}

void append_unicode_escape(std::string& out, char32_t c) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    const unsigned digit = (c >> shift) & 0xF;
    if (digit != 0 || started || shift == 0) {
      out += hex[digit];
      started = true;
    }
  }
  out += '}';
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement_char;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string from_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  std::size_t run = 0;  // start of the current valid run
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    Decoded d = decode_at(bytes, pos);
    if (d.ok) {
      pos += d.len;
      continue;
    }
    out.append(bytes.substr(run, pos - run));
    append_utf8(out, replacement_char);
    pos += d.len;
    run = pos;
  }
  out.append(bytes.substr(run));
  return out;
}

std::string from_utf8_lossy(std::span<const std::uint8_t> bytes) {
  return from_utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool is_whitespace(char32_t c) {
  if (c <= 0x7F) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    char32_t c = *next_char(text, pos);
    if (!is_whitespace(c)) return text.substr(at);
  }
  return text.substr(text.size());
}

std::string_view trim_end(std::string_view text) {
  // Walked from the end, so that asking whether a large file is blank reads its ends only. No
  // sequence, well-formed or not, takes in an ASCII byte, so each one is a character of its own
  // and a run of other bytes after it decodes from its start as it would from the text's.
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t from = end;
    while (from > 0 && static_cast<unsigned char>(text[from - 1]) >= 0x80) --from;
    const auto run = text.substr(0, end);
    std::size_t keep = from;
    for (std::size_t pos = from; pos < end;) {
      if (!is_whitespace(*next_char(run, pos))) keep = pos;
    }
    if (keep > from) return text.substr(0, keep);
    if (from == 0) break;
    const auto ascii = static_cast<unsigned char>(text[from - 1]);
    if (!is_whitespace(ascii)) return text.substr(0, from);
    end = from - 1;
  }
  return text.substr(0, 0);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t start = 0;
  bool in_word = false;
  while (pos < text.size()) {
    std::size_t at = pos;
    char32_t c = *next_char(text, pos);
    if (is_whitespace(c)) {
      if (in_word) words.push_back(text.substr(start, at - start));
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      start = at;
    }
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

std::string to_lowercase(std::string_view text) {
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // Ill-formed bytes become U+FFFD first.
  const std::string clean = from_utf8_lossy(text);
  std::vector<char32_t> chars;
  chars.reserve(clean.size());
  std::size_t pos = 0;
  while (auto c = next_char(clean, pos)) chars.push_back(*c);

  // Whether a cased letter lies in the direction `step` from `i`, past case-ignorable
  // characters (apostrophes, marks).
  auto cased_beside = [&](std::size_t i, std::ptrdiff_t step) {
    for (auto j = static_cast<std::ptrdiff_t>(i) + step; j >= 0 && j < static_cast<std::ptrdiff_t>(chars.size());
         j += step) {
      const char32_t c = chars[static_cast<std::size_t>(j)];
      if (unicode::is_case_ignorable(c)) continue;
      return unicode::is_cased(c);
    }
    return false;
  };
  std::string out;
  out.reserve(clean.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // The language-neutral mapping: a capital sigma that ends a word (a cased letter before
    // it, none after it) is the final form; a Turkish default locale changes nothing.
    if (chars[i] == U'\u03A3' && cased_beside(i, -1) && !cased_beside(i, 1)) {
      append_utf8(out, U'\u03C2');
      continue;
    }
    unicode::append_lowercase_alone(out, chars[i]);
  }
  return out;
}

int char_width(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  if (c < 0x7F) return 1;
  if (c > 0x10FFFF) return 1;
  if (c == 0xAD) return 1;  // soft hyphen: shown where the line breaks
  if ((c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF)) return 0;  // Hangul jamo
  // Format characters that print a visible sign (Arabic number signs) take a
  // column.
  if (unicode::is_prepended_concatenation_mark(c)) return 1;
  using unicode::GeneralCategory;
  const GeneralCategory category = unicode::general_category(c);
  if (category == GeneralCategory::non_spacing_mark || category == GeneralCategory::enclosing_mark ||
      category == GeneralCategory::format)
    return 0;
  if (unicode::is_default_ignorable(c)) return 0;
  if (unicode::is_east_asian_wide(c)) return 2;
  return 1;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b >= 0x20 && b < 0x7F) {
      ++width;
      ++pos;
      continue;
    }
    width += static_cast<std::size_t>(char_width(*next_char(text, pos)));
  }
  return width;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (next_char(text, pos)) ++n;
  return n;
}

std::string_view take_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) next_char(text, pos);
  return text.substr(0, pos);
}

bool is_char_boundary(std::string_view text, std::size_t index) {
  if (index == 0 || index == text.size()) return true;
  if (index > text.size()) return false;
  return (static_cast<unsigned char>(text[index]) & 0xC0) != 0x80;
}

std::size_t floor_char_boundary(std::string_view text, std::size_t index) {
  if (index >= text.size()) return text.size();
  std::size_t i = index;
  // A UTF-8 sequence has at most three continuation bytes.
  while (i > 0 && index - i < 3 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) return index;  // not UTF-8 here
  // `i` starts a sequence; keep `index` if that sequence ends at or before it.
  std::size_t end = i;
  next_char(text, end);
  return end <= index ? index : i;
}

}  // namespace zv::core
