#include <zv/core/terminal_text.hpp>

#include <zv/core/unicode.hpp>

namespace zv::core {

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++pos;
      continue;
    }
    const auto c = next_char(text, pos).value_or(U'\uFFFD');
    // The bidirectional embeddings, overrides and isolates reorder what follows them on the
    // screen as a control sequence would, so they are escaped with the C0 and C1 controls.
    const bool bidi = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || bidi) {
      append_unicode_escape(out, c);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

namespace {

// What may stay as it is in a line: the layout characters and our own styles.
std::size_t kept_at(std::string_view text, std::size_t at) {
  using namespace text_style;
  static constexpr std::string_view styles[] = {dim_open,   dim_close, cyan_open,   yellow_open,
                                                green_open, red_open,  colour_close};
  if (text[at] == '\n' || text[at] == '\t') return 1;
  if (text[at] != '\x1b') return 0;
  for (std::string_view style : styles)
    if (text.substr(at).starts_with(style)) return style.size();
  return 0;
}

}  // namespace

std::string terminal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;  // the start of what is not written yet
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t kept = kept_at(text, at);
    if (kept == 0) {
      ++at;
      continue;
    }
    out += escape_controls(text.substr(from, at - from));
    out += text.substr(at, kept);
    at += kept;
    from = at;
  }
  out += escape_controls(text.substr(from));
  return out;
}

}  // namespace zv::core
