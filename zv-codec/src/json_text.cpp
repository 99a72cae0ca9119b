/*
 * Writes JSON values as text in several styles and reads integers out of them under different
 * rules for sign and range. Compact text comes from write_compact_to(), which calls itself for
 * nested values; debug_form() does the same for a typed notation and uses the compact writer for
 * its numbers. format_double() and display_number() share the digit helpers but differ on
 * exponents and on integral values. parse() goes the other way, from text to a value or an error.
 */
#include <zv/codec/json_text.hpp>

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include <zv/core/debug.hpp>
#include <zv/core/json.hpp>

namespace zv::codec::json_text {

using nlohmann::json;

namespace {

// Shortest round-trip digits of |value| and the decimal exponent of the first
// digit: 1.5e-7 gives ("15", -7).
struct Digits {
  std::string digits;
  int exponent = 0;
};

// The value must be finite: the text of an infinity or NaN has no exponent part to split at. The
// sign is dropped here, so callers write it themselves.
Digits shortest_digits(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  Digits d;
  auto e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits.push_back(c);
  }
  // from_chars() does not accept a leading plus, so "e+02" is read from the character after the
  // sign, whereas the minus of "e-07" is left in.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  d.exponent);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Plain decimal of the digits; `point_zero` adds ".0" to an integral value.
std::string plain_decimal(const Digits& d, bool point_zero) {
  std::string out;
  // The exponent is the place of the first digit, so exponent + 1 digits stand before the point:
  // "15" with 3 gives "1500", with 0 gives "1.5".
  if (d.exponent >= 0) {
    auto whole = static_cast<std::size_t>(d.exponent) + 1;
    if (d.digits.size() <= whole) {
      out = d.digits + std::string(whole - d.digits.size(), '0');
      if (point_zero) out += ".0";
    } else {
      out = d.digits.substr(0, whole) + "." + d.digits.substr(whole);
    }
  } else {
    // "15" with exponent -2 gives one zero after the point, "0.015".
    out = "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
  }
  return out;
}

// Bytes from 0x80 up pass through unchanged, so UTF-8 text stays as it is. The unsigned copy is
// needed for that: a signed char would be negative and count as a control character.
void write_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

template <class Int>
void append_int(std::string& out, Int v) {
  // Room enough for the longest cases, 20 digits of an unsigned 64-bit value or a minus sign and
  // 19 digits.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}


}  // namespace

// An integral value keeps ".0", so a float stays distinguishable from an integer in the output.
// Infinities and NaN are written as null.
std::string format_double(double value) {
  if (!std::isfinite(value)) return "null";
  Digits d = shortest_digits(value);
  std::string out = std::signbit(value) ? "-" : "";
  // Plain notation covers 0.00001 up to values below 1e16: 1e15 gives "1000000000000000.0", 1e16
  // gives "1e+16" and 1.5e-7 gives "1.5e-7".
  if (d.exponent >= -5 && d.exponent <= 15) {
    out += plain_decimal(d, true);
  } else {
    out.push_back(d.digits[0]);
    if (d.digits.size() > 1) {
      out.push_back('.');
      out.append(d.digits, 1);
    }
    out.push_back('e');
    out.push_back(d.exponent < 0 ? '-' : '+');
    append_int(out, d.exponent < 0 ? -d.exponent : d.exponent);
  }
  return out;
}

// Never uses an exponent and adds no ".0": 7.0 gives "7" and 1e20 is written out with its twenty
// zeros. Integers pass through a double as well, so 9007199254740993 shows as 9007199254740992. A
// value that is no number gives an empty string.
std::string display_number(const json& value) {
  if (!value.is_number()) return {};
  double v = value.get<double>();
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string out = std::signbit(v) ? "-" : "";
  return out + plain_decimal(shortest_digits(v), false);
}

// Appends to out without clearing it, which is what lets nested values share one buffer. Object
// members come out sorted by key, the order in which nlohmann::json keeps them.
void write_compact_to(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
    case json::value_t::binary:
      out += "null";
      return;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case json::value_t::number_integer:
      append_int(out, value.get<std::int64_t>());
      return;
    // Kept apart from the signed case, since values above the int64 maximum fit only the unsigned
    // type.
    case json::value_t::number_unsigned:
      append_int(out, value.get<std::uint64_t>());
      return;
    case json::value_t::number_float:
      out += format_double(value.get<double>());
      return;
    case json::value_t::string:
      write_string(out, value.get_ref<const std::string&>());
      return;
    case json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        write_compact_to(out, element);
      }
      out.push_back(']');
      return;
    }
    case json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, key);
        out.push_back(':');
        write_compact_to(out, member);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string write_compact(const json& value) {
  std::string out;
  out.reserve(128);
  write_compact_to(out, value);
  return out;
}

// Names the type around each value: the array [1, null] becomes "Array [Number(1), Null]".
std::string debug_form(const json& value) {
  std::string out;
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
    case json::value_t::binary:
      return "Null";
    case json::value_t::boolean:
      return value.get<bool>() ? "Bool(true)" : "Bool(false)";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "Number(" + write_compact(value) + ")";
    case json::value_t::string:
      out = "String(";
      zv::core::debug_write_str(out, value.get_ref<const std::string&>());
      out += ")";
      return out;
    case json::value_t::array: {
      out = "Array [";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ", ";
        first = false;
        out += debug_form(element);
      }
      out += "]";
      return out;
    }
    case json::value_t::object: {
      out = "Object {";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        zv::core::debug_write_str(out, key);
        out += ": ";
        out += debug_form(member);
      }
      out += "}";
      return out;
    }
  }
  return out;
}

// Keeps an absent member, "None", apart from a present null, "Some(Null)".
std::string optional_debug_form(const json* value) {
  if (value == nullptr) return "None";
  return "Some(" + debug_form(*value) + ")";
}

std::string_view type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean: return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "number";
    case json::value_t::string: return "string";
    case json::value_t::array: return "array";
    case json::value_t::object: return "object";
    default: return "null";
  }
}

// Goes by the stored type, so a float 7.0 is refused here although integer_test() in the checks
// accepts it.
std::optional<std::uint64_t> non_negative_integer(const json& value) {
  if (value.type() == json::value_t::number_unsigned) return value.get<std::uint64_t>();
  if (value.type() == json::value_t::number_integer) {
    auto v = value.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

// An unsigned value above the int64 maximum wraps around: 18446744073709551615 becomes -1. Use
// integer_in_i64() where such a value has to be refused.
std::optional<std::int64_t> integer_as_signed(const json& value) {
  if (value.type() == json::value_t::number_unsigned) {
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (value.type() == json::value_t::number_integer) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> integer_in_i64(const json& value) {
  if (value.type() == json::value_t::number_unsigned) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.type() == json::value_t::number_integer) return value.get<std::int64_t>();
  return std::nullopt;
}

// Non-negative numbers are stored as unsigned, the type nlohmann's own parser gives them, so built
// and parsed values have the same stored type.
json make_int(std::int64_t value) {
  if (value >= 0) return json(static_cast<std::uint64_t>(value));
  return json(value);
}

CodecResult<json> parse(std::string_view text) {
  auto parsed = zv::core::json::parse(text);
  if (!parsed) return std::unexpected(ShareDecodeError::json(parsed.error().message()));
  return std::move(*parsed);
}

}  // namespace zv::codec::json_text
