#pragma once

// Debug notation: the one-line developer view of a value, spelled the way its
// type is declared.
//
//   unit variant          NotConnected
//   one unnamed value     UnknownSubCmd(7)
//   named fields          PayloadTooShort { expected: 4, got: 2 }
//   option                Some(3) / None
//   list, fixed array     [1, 2, 3] / []
//   tuple                 (1, "a")
//   text                  "a \"b\"\n"  (see debug_write_str)
//   character             'x'
//   numbers               decimal; floats as format_f64_debug ("1.0")
//
// A type gets a notation by a free function found by argument-dependent
// lookup, next to the type:
//
//   void debug_write(std::string& out, const PayloadTooShort& e) {
//     zv::core::DebugStruct(out, "PayloadTooShort")
//         .field("expected", e.expected).field("got", e.got).finish();
//   }
//
// after which optionals, vectors and arrays of it have a notation too.

#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <zv/core/number.hpp>

namespace zv::core {

// Text in double quotes. Escaped: \" \\ \n \r \t \0; every other character
// that is not printable (controls, format characters, separators other than
// the space, private-use, unassigned) and every grapheme-extending mark as
// \u{hex} with lower-case digits and no leading zeros ("\u{7f}", "\u{301}").
// Bytes that are not UTF-8 are written as the replacement character U+FFFD.
void debug_write_str(std::string& out, std::string_view text);
// A character in single quotes: as text, but \' is escaped and " is not.
void debug_write_char(std::string& out, char32_t c);

inline void debug_write(std::string& out, bool v) { out += v ? "true" : "false"; }

template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
           !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>)
void debug_write(std::string& out, T v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

inline void debug_write(std::string& out, double v) { out += format_f64_debug(v); }
inline void debug_write(std::string& out, float v) { out += format_f32_debug(v); }
inline void debug_write(std::string& out, std::string_view v) { debug_write_str(out, v); }
inline void debug_write(std::string& out, const std::string& v) { debug_write_str(out, v); }
inline void debug_write(std::string& out, const char* v) { debug_write_str(out, v); }
inline void debug_write(std::string& out, char32_t v) { debug_write_char(out, v); }
// A plain `char` is ambiguous (byte or letter): convert it first.
void debug_write(std::string& out, char) = delete;

template <class T>
void debug_write(std::string& out, const std::optional<T>& v);
template <class T, class A>
void debug_write(std::string& out, const std::vector<T, A>& v);
template <class T, std::size_t N>
void debug_write(std::string& out, const std::array<T, N>& v);
template <class... Ts>
void debug_write(std::string& out, const std::tuple<Ts...>& v);
template <class A, class B>
void debug_write(std::string& out, const std::pair<A, B>& v);

// Notation of any value with a debug_write overload.
template <class T>
std::string to_debug(const T& value) {
  std::string out;
  debug_write(out, value);
  return out;
}

// Name { a: 1, b: "x" }; with no field at all just Name.
class DebugStruct {
 public:
  DebugStruct(std::string& out, std::string_view name) : out_(out) { out_ += name; }
  template <class T>
  DebugStruct& field(std::string_view name, const T& value) {
    begin_field(name);
    debug_write(out_, value);
    return *this;
  }
  // A field whose notation the caller has already written out.
  DebugStruct& field_raw(std::string_view name, std::string_view notation) {
    begin_field(name);
    out_ += notation;
    return *this;
  }
  void finish() {
    if (any_) out_ += " }";
  }

 private:
  void begin_field(std::string_view name) {
    out_ += any_ ? ", " : " { ";
    any_ = true;
    out_ += name;
    out_ += ": ";
  }
  std::string& out_;
  bool any_ = false;
};

// Name(1, "x"); with no value just Name.
class DebugTuple {
 public:
  DebugTuple(std::string& out, std::string_view name) : out_(out) { out_ += name; }
  template <class T>
  DebugTuple& field(const T& value) {
    out_ += any_ ? ", " : "(";
    any_ = true;
    debug_write(out_, value);
    return *this;
  }
  DebugTuple& field_raw(std::string_view notation) {
    out_ += any_ ? ", " : "(";
    any_ = true;
    out_ += notation;
    return *this;
  }
  void finish() {
    if (any_) out_ += ")";
  }

 private:
  std::string& out_;
  bool any_ = false;
};

// [a, b] over any range of values with a notation.
template <class Range>
void debug_write_list(std::string& out, const Range& items) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    debug_write(out, item);
  }
  out += ']';
}

template <class T>
void debug_write(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  debug_write(out, *v);
  out += ')';
}

template <class T, class A>
void debug_write(std::string& out, const std::vector<T, A>& v) {
  debug_write_list(out, v);
}

template <class T, std::size_t N>
void debug_write(std::string& out, const std::array<T, N>& v) {
  debug_write_list(out, v);
}

template <class... Ts>
void debug_write(std::string& out, const std::tuple<Ts...>& v) {
  out += '(';
  std::apply(
      [&out](const auto&... parts) {
        bool first = true;
        ((out += first ? "" : ", ", first = false, debug_write(out, parts)), ...);
      },
      v);
  if constexpr (sizeof...(Ts) == 1) out += ',';
  out += ')';
}

template <class A, class B>
void debug_write(std::string& out, const std::pair<A, B>& v) {
  out += '(';
  debug_write(out, v.first);
  out += ", ";
  debug_write(out, v.second);
  out += ')';
}

// Notation of a JSON value tree: Null, Bool(true), Number(2), Number(1.5),
// String("x"), Array [Number(1), Null], Object {"a": Number(1)}; numbers as
// the JSON writer writes them, object members in the tree's (byte) order.
void debug_json_write(std::string& out, const nlohmann::json& value);
std::string debug_json(const nlohmann::json& value);
// Optional member: "None" for a missing member (null pointer), else
// "Some(" + its notation + ")".
std::string debug_json_member(const nlohmann::json* member);

}  // namespace zv::core
