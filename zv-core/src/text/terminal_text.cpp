#include <zv/core/terminal_json.hpp>
#include <zv/core/terminal_text.hpp>

#include <fmt/format.h>

#include <zv/core/unicode.hpp>

namespace zv::core {

namespace {

// `text` with each control character (C0 ones only when `c0` says so, DEL and C1 always) and
// each bidirectional embedding, override and isolate written by `escape`; those reorder what
// follows them on the screen as a control sequence would. Bytes that are not UTF-8 become
// U+FFFD.
template <class Escape>
std::string escaped(std::string_view text, bool c0, Escape escape) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x7F && (b >= 0x20 || !c0)) {
      out += static_cast<char>(b);
      ++pos;
      continue;
    }
    const auto c = next_char(text, pos).value_or(U'\uFFFD');
    const bool bidi = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || bidi) {
      escape(out, c);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace

std::string escape_controls(std::string_view text) { return escaped(text, true, append_unicode_escape); }

std::string escape_controls_keeping_layout(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\t' && !(c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) continue;
    out += escape_controls(text.substr(start, i - start));
    out += c;
    start = i + 1;
  }
  out += escape_controls(text.substr(start));
  return out;
}

std::string terminal_json(std::string_view json_text) {
  // The writer escapes the C0 controls inside strings; the line feeds outside are layout.
  return escaped(json_text, false,
                 [](std::string& out, char32_t c) { out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c)); });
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
