/*
 * Appends readable debug text for strings, single characters and JSON trees, in the form that
 * Rust's Debug output takes, such as Object {"a": Number(1)}. Strings and characters share one
 * escaping routine, which is told which kind of quote surrounds the text. The tree writer calls
 * itself for nested values and uses the string form for both keys and string values. The functions
 * that take an out parameter only append to it, so their results can be built up in one buffer.
 */
#include <zv/core/debug.hpp>

#include <cmath>

#include <nlohmann/json.hpp>

#include <zv/core/unicode.hpp>
#include <zv/core/unicode_properties.hpp>

namespace zv::core {

namespace {

bool is_printable(char32_t c) {
  // Tested ahead of the category, because the plain space is itself a space_separator and would be
  // rejected below. Other spaces, such as U+00A0, do end up escaped.
  if (c == ' ') return true;
  using unicode::GeneralCategory;
  switch (unicode::general_category(c)) {
    case GeneralCategory::control:
    case GeneralCategory::format:
    case GeneralCategory::surrogate:
    case GeneralCategory::private_use:
    case GeneralCategory::unassigned:
    case GeneralCategory::line_separator:
    case GeneralCategory::paragraph_separator:
    case GeneralCategory::space_separator:
      return false;
    default:
      return true;
  }
}

// Only the quote that delimits the text is escaped: an apostrophe is escaped when in_char is true,
// a double quote when it is false.
void write_escaped(std::string& out, char32_t c, bool in_char) {
  switch (c) {
    case U'\0':
      out += "\\0";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\\':
      out += "\\\\";
      return;
    case U'"':
      out += in_char ? "\"" : "\\\"";
      return;
    case U'\'':
      out += in_char ? "\\'" : "'";
      return;
    default:
      break;
  }
  if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
    return;
  }
  // A mark that joins the character before it would be invisible or fused
  // on its own, so it is shown as its code point.
  if (unicode::is_grapheme_extend(c) || !is_printable(c)) {
    append_unicode_escape(out, c);
    return;
  }
  append_utf8(out, c);
}

}  // namespace

void debug_write_str(std::string& out, std::string_view text) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    // A shortcut for plain ASCII that gives the same result as write_escaped. The apostrophe may
    // take it because it needs no escape inside double quotes.
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out += static_cast<char>(b);
      ++pos;
      continue;
    }
    // next_char moves pos past the character it decodes; nothing else advances the loop on this
    // path.
    write_escaped(out, *next_char(text, pos), false);
  }
  out += '"';
}

void debug_write_char(std::string& out, char32_t c) {
  out += '\'';
  write_escaped(out, c, true);
  out += '\'';
}

void debug_json_write(std::string& out, const nlohmann::json& value) {
  using nlohmann::json;
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      out += "Null";
      return;
    case json::value_t::boolean:
      out += value.get<bool>() ? "Bool(true)" : "Bool(false)";
      return;
    case json::value_t::number_integer:
      out += "Number(" + std::to_string(value.get<std::int64_t>()) + ")";
      return;
    // Kept apart from the signed case because values above 9223372036854775807 do not fit in
    // int64_t.
    case json::value_t::number_unsigned:
      out += "Number(" + std::to_string(value.get<std::uint64_t>()) + ")";
      return;
    case json::value_t::number_float: {
      const double d = value.get<double>();
      // The JSON writer turns a non-finite number into null.
      if (!std::isfinite(d)) {
        out += "Null";
      } else {
        out += "Number(" + format_f64_shortest(d) + ")";
      }
      return;
    }
    case json::value_t::string:
      out += "String(";
      debug_write_str(out, value.get_ref<const std::string&>());
      out += ')';
      return;
    case json::value_t::array: {
      out += "Array [";
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        debug_json_write(out, item);
      }
      out += ']';
      return;
    }
    case json::value_t::object: {
      out += "Object {";
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        debug_write_str(out, key);
        out += ": ";
        debug_json_write(out, item);
      }
      out += '}';
      return;
    }
    // Shown just like an array of numbers: bytes 1 and 255 give Array [Number(1), Number(255)].
    case json::value_t::binary: {
      out += "Array [";
      bool first = true;
      for (std::uint8_t b : value.get_binary()) {
        if (!first) out += ", ";
        first = false;
        out += "Number(" + std::to_string(b) + ")";
      }
      out += ']';
      return;
    }
  }
}

std::string debug_json(const nlohmann::json& value) {
  std::string out;
  debug_json_write(out, value);
  return out;
}

// Tells an absent member from one that holds null: a null pointer gives None, a JSON null gives
// Some(Null).
std::string debug_json_member(const nlohmann::json* member) {
  if (member == nullptr) return "None";
  return "Some(" + debug_json(*member) + ")";
}

}  // namespace zv::core
