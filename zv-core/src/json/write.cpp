// The one JSON writer: serde_json's layouts and escapes, ryu's float text.

#include <charconv>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/number.hpp>

#include "json/lexer.hpp"

namespace zv::core::json {

using nlohmann::json;

namespace {

// Non-finite numbers have no JSON text; they are written as null.
void append_f64(std::string& out, double v) {
  if (std::isfinite(v)) {
    append_f64_shortest(out, v);
  } else {
    out.append("null");
  }
}

void append_f32(std::string& out, float v) {
  if (std::isfinite(v)) {
    append_f32_shortest(out, v);
  } else {
    out.append("null");
  }
}

template <class I>
void append_int(std::string& out, I v) {
  char buf[24];
  // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so the conversion
  // always fits in buf and r.ec needs no check.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void indent(std::string& out, std::size_t level) {
  out.push_back('\n');
  out.append(level * 2, ' ');
}

// The level is the depth of the line that v starts on: its elements go one level deeper and its
// closing bracket returns to it. Compact style passes the level along but never uses it. Each
// nested container costs one more call, so stack use grows with the depth of the tree.
void write_tree(std::string& out, const json& v, Style style, std::size_t level) {
  switch (v.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      out += "null";
      return;
    case json::value_t::boolean:
      out += v.get_ref<const json::boolean_t&>() ? "true" : "false";
      return;
    case json::value_t::number_integer:
      append_int(out, v.get_ref<const json::number_integer_t&>());
      return;
    case json::value_t::number_unsigned:
      append_int(out, v.get_ref<const json::number_unsigned_t&>());
      return;
    case json::value_t::number_float:
      append_f64(out, v.get_ref<const json::number_float_t&>());
      return;
    case json::value_t::string:
      append_quoted(out, v.get_ref<const json::string_t&>());
      return;
    case json::value_t::binary: {
      // Not produced by our reader; written as an array of byte values.
      out.push_back('[');
      bool first = true;
      // The bytes stay on one line in pretty style too, unlike the elements of an array.
      for (auto b : v.get_binary()) {
        if (!first) out.push_back(',');
        first = false;
        append_int(out, static_cast<unsigned>(b));
      }
      out.push_back(']');
      return;
    }
    case json::value_t::array: {
      const auto& arr = v.get_ref<const json::array_t&>();
      out.push_back('[');
      // Returning before any indent keeps an empty array as [] in pretty style, with no line break
      // inside.
      if (arr.empty()) {
        out.push_back(']');
        return;
      }
      bool first = true;
      for (const auto& e : arr) {
        if (!first) out.push_back(',');
        first = false;
        if (style == Style::pretty) indent(out, level + 1);
        write_tree(out, e, style, level + 1);
      }
      if (style == Style::pretty) indent(out, level);
      out.push_back(']');
      return;
    }
    case json::value_t::object: {
      const auto& obj = v.get_ref<const json::object_t&>();
      out.push_back('{');
      if (obj.empty()) {
        out.push_back('}');
        return;
      }
      bool first = true;
      // The default object type of nlohmann::json is a sorted map, so keys come out in byte order,
      // not in the order they were inserted.
      for (const auto& [k, e] : obj) {
        if (!first) out.push_back(',');
        first = false;
        if (style == Style::pretty) indent(out, level + 1);
        append_quoted(out, k);
        out += style == Style::pretty ? ": " : ":";
        write_tree(out, e, style, level + 1);
      }
      if (style == Style::pretty) indent(out, level);
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

// Text is copied in runs: run is the first byte not yet copied, and bytes that need no change just
// extend the run. For a"b, the quote at index 1 flushes a, sets run to 2 and adds the escape; the
// append after the loop then copies b.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = bytes[i];
    if (c >= 0x80) {
      std::size_t n = detail::utf8_sequence(bytes + i, bytes + text.size());
      if (n != 0) {
        // The loop's own ++i accounts for the last byte of the sequence, which stays in the
        // pending run and is copied unescaped.
        i += n - 1;
        continue;
      }
      // Not UTF-8: the byte becomes U+FFFD so that the output stays valid JSON.
      out.append(text.data() + run, i - run);
      // Only this one byte is dropped, and the next is examined afresh, so two stray bytes in a
      // row give two replacement characters.
      run = i + 1;
      out.append("\xEF\xBF\xBD");
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

std::string format_f64(double value) {
  std::string out;
  append_f64(out, value);
  return out;
}

std::string format_f32(float value) {
  std::string out;
  append_f32(out, value);
  return out;
}

std::string write(const json& value, Style style) {
  std::string out;
  write_tree(out, value, style, 0);
  return out;
}

// ---------------------------------------------------------------- Writer

Writer::Writer(Style style) : style_(style) {}

void Writer::fail(std::string text) {
  // The first failure wins; later texts are discarded so that the original cause is kept.
  if (failure_.empty()) failure_ = std::move(text);
}

// Runs ahead of every value and writes the separator it needs. has_items_ and in_object_ are
// parallel stacks with one entry per open container, so both are empty at top level.
void Writer::before_value() {
  if (after_key_) {
    // key() has already written the comma, the indent and the colon, so the value follows
    // directly.
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) {
    // Any output with no container open means that a complete value has already been written.
    if (!out_.empty()) zv::core::fatal("json::Writer: second top-level value");
    return;
  }
  if (in_object_.back()) zv::core::fatal("json::Writer: object value without key");
  if (has_items_.back()) out_.push_back(',');
  has_items_.set_back(true);
  if (style_ == Style::pretty) indent(out_, has_items_.size());
}

void Writer::open(char c) {
  before_value();
  // A container's text grows key by key: room for a short one at once, not a copy at every
  // doubling from the few bytes a string holds inline.
  if (has_items_.empty()) out_.reserve(256);
  out_.push_back(c);
  // Pushed only after before_value(), which has to look at the parent's entries to place the comma
  // and indent for this container.
  has_items_.push(false);
  in_object_.push(c == '{');
}

void Writer::close(char c) {
  // The empty test must come first, since back() has no entry to read otherwise. A key still
  // waiting for its value is refused too, as closing there would leave a dangling colon.
  if (has_items_.empty() || after_key_ || in_object_.back() != (c == '}'))
    zv::core::fatal("json::Writer: unbalanced close");
  // Read before the pop, while the entry still belongs to this container. The indent below uses
  // the size after the pop, which puts the closing bracket at the depth where the container began.
  bool items = has_items_.back();
  has_items_.pop();
  in_object_.pop();
  if (items && style_ == Style::pretty) indent(out_, has_items_.size());
  out_.push_back(c);
}

Writer& Writer::begin_object() { open('{'); return *this; }
Writer& Writer::end_object() { close('}'); return *this; }
Writer& Writer::begin_array() { open('['); return *this; }
Writer& Writer::end_array() { close(']'); return *this; }

Writer& Writer::key(std::string_view name) {
  // The after_key_ test rejects two keys in a row with no value between them.
  if (in_object_.empty() || !in_object_.back() || after_key_) zv::core::fatal("json::Writer: key outside an object");
  if (has_items_.back()) out_.push_back(',');
  // Has to be set here, because before_value() returns early after a key and would never mark the
  // object as non-empty.
  has_items_.set_back(true);
  if (style_ == Style::pretty) indent(out_, has_items_.size());
  append_quoted(out_, name);
  out_ += style_ == Style::pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::null() { before_value(); out_ += "null"; return *this; }
Writer& Writer::boolean(bool v) { before_value(); out_ += v ? "true" : "false"; return *this; }
Writer& Writer::integer(std::int64_t v) { before_value(); append_int(out_, v); return *this; }
Writer& Writer::unsigned_integer(std::uint64_t v) { before_value(); append_int(out_, v); return *this; }
Writer& Writer::f64(double v) { before_value(); append_f64(out_, v); return *this; }
Writer& Writer::f32(float v) { before_value(); append_f32(out_, v); return *this; }
Writer& Writer::string(std::string_view v) { before_value(); append_quoted(out_, v); return *this; }
Writer& Writer::value(const json& v) {
  before_value();
  // The number of open containers is passed as the level, so the tree's lines continue the
  // writer's indentation: with two containers open, the elements of v are indented by six spaces.
  write_tree(out_, v, style_, has_items_.size());
  return *this;
}

}  // namespace zv::core::json
