/*
 * Small helpers that change ASCII case, cut text into lists and render JSON integers as hex. They
 * keep no state, and those that produce text return owned strings, so results stay valid after the
 * input is gone. Trimming, whitespace splitting and full lower-casing are delegated to the Unicode
 * functions, while the other loops work on single bytes.
 */
#include <zv/core/text.hpp>

#include <cstdint>

#include <nlohmann/json.hpp>

#include <zv/core/unicode.hpp>

namespace zv::core {

// Bytes outside A-Z are left alone, so multi-byte UTF-8 sequences pass through intact.
std::string to_ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string to_ascii_uppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Pieces that are empty after trimming are dropped: "a, ,b," gives "a" and "b".
std::vector<std::string> split_trimmed_strings(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                : comma - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    // After a trailing comma `start` equals the text size, which substr still accepts and answers
    // with an empty piece.
    start = comma + 1;
  }
  return out;
}

std::vector<std::string> split_to_strings(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view word : split_whitespace(text)) out.emplace_back(word);
  return out;
}

// Values that are not integers, or exceed INT64_MAX, are skipped, so the result can be shorter
// than `values` and positions need not match.
std::vector<std::string> integer_values_as_hex(const std::vector<nlohmann::json>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    std::uint64_t bits;
    // is_number_integer is also true for unsigned values, hence the second test.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      // Negative values show their 64-bit two's complement: -1 becomes "0x" and sixteen f's.
      bits = static_cast<std::uint64_t>(v.get<std::int64_t>());
    } else if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) continue;
      bits = u;
    } else {
      continue;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string digits;
    // The body runs at least once so that 0 yields a digit; padding then makes it "0x00". 10 gives
    // "0x0a" and 256 gives "0x100".
    do {
      digits.insert(digits.begin(), hex[bits & 0xF]);
      bits >>= 4;
    } while (bits != 0);
    if (digits.size() < 2) digits.insert(digits.begin(), '0');
    out.push_back("0x" + digits);
  }
  return out;
}

std::vector<std::string> lowercase_words(std::span<const std::string> words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const auto& w : words) out.push_back(to_lowercase(w));
  return out;
}

std::vector<std::string> split_nonempty_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    std::string_view piece = nl == std::string_view::npos ? text.substr(start)
                                                          : text.substr(start, nl - start);
    // Removed before the emptiness test, so a blank line ending in CRLF is dropped too. Lines of
    // spaces are kept.
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    if (!piece.empty()) out.emplace_back(piece);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// Unlike split_trimmed_strings, keeps surrounding whitespace: "a, ,b" gives "a", " " and "b".
std::vector<std::string> split_nonempty_commas(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        comma == std::string_view::npos ? text.substr(start) : text.substr(start, comma - start);
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

std::vector<std::string> repeat_text(std::string_view text, std::size_t count) {
  return std::vector<std::string>(count, std::string(text));
}

}  // namespace zv::core
