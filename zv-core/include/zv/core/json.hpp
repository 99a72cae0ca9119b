#pragma once
// The strict JSON reader and the one JSON writer of the program.
//
// Reading follows RFC 8259 exactly and reports failures with serde_json's texts
// ("expected value at line 1 column 5"), so that what users see matches the
// adapter tools they already know. Writing produces serde_json's compact and
// pretty layouts with its escapes and ryu's shortest float text.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zv::core::json {

// A read failure. `text` is the bare message ("missing field `id`"); `line` and
// `column` are 1-based for line and byte-column-on-line as serde_json counts them
// (column 0 means "before the first byte of the line"). line == 0 means the
// failure has no place (value-tree reads).
struct Error {
  std::string text;
  std::size_t line = 0;
  std::size_t column = 0;

  // `text`, followed by " at line L column C" when the error has a place.
  std::string message() const;
  bool operator==(const Error&) const = default;
};
inline std::string message(const Error& e) { return e.message(); }

template <class T>
using Result = std::expected<T, Error>;

// At most this many arrays/objects may be open at once minus one: opening the
// 128th fails with "recursion limit exceeded" (serde_json's remaining depth).
inline constexpr std::size_t recursion_limit = 128;

// Reads one JSON document (surrounding whitespace allowed) into a value tree.
// Numbers: non-negative integers that fit become unsigned, negative ones that fit
// in i64 become signed; anything with a fraction or exponent, `-0`, and integers
// outside both ranges become doubles. Overflowing doubles fail with "number out
// of range"; underflow gives (signed) zero. A key written twice keeps its last
// value. Strings must be valid UTF-8 ("invalid unicode code point" otherwise)
// and lone surrogate escapes are refused. Never throws.
Result<nlohmann::json> parse(std::string_view text);
Result<nlohmann::json> parse(std::span<const std::uint8_t> bytes);

enum class Style {
  compact,  // no whitespace outside strings
  pretty,   // two-space indent, one member per line, "key": value, [] and {} when empty
};

// Writes a value tree. Object keys come out in the tree's order (ascending byte
// order for nlohmann::json). Non-finite doubles are written as null. The text has
// no trailing line feed.
std::string write(const nlohmann::json& value, Style style = Style::compact);
inline std::string write_pretty(const nlohmann::json& value) { return write(value, Style::pretty); }

// ryu's shortest round-trip text as serde_json prints numbers: "1.0", "0.1",
// "1e16", "1.5e-7", "-0.0", "1.7976931348623157e308". Non-finite gives "null".
std::string format_f64(double value);
// The same for a 32-bit float: the shortest text that reads back as that float
// ("0.1", not "0.10000000149011612"), with ryu's f32 thresholds.
std::string format_f32(float value);

// Appends `text` as a JSON string, quotes included, with serde_json's escapes:
// \" \\ \b \f \n \r \t, other C0 controls as \u00xx (lowercase hex), everything
// else (including '/', DEL and non-ASCII UTF-8) unchanged. A byte that is not
// part of well-formed UTF-8 is written as U+FFFD, so the output is always valid.
void append_quoted(std::string& out, std::string_view text);

namespace detail {
// Flags by index, the first 64 in the object itself, so that reading or writing a small document
// allocates nothing for them: a stack of them, one per open container, or a record's fields.
class InlineBits {
 public:
  InlineBits() = default;
  // `n` flags, all clear.
  explicit InlineBits(std::size_t n) : size_(n), more_(n > inline_bits ? n - inline_bits : 0, false) {}

  bool test(std::size_t i) const { return i < inline_bits ? ((bits_ >> i) & 1) != 0 : more_[i - inline_bits]; }
  void set(std::size_t i, bool v) {
    if (i >= inline_bits) {
      more_[i - inline_bits] = v;
      return;
    }
    const std::uint64_t bit = std::uint64_t{1} << i;
    bits_ = v ? bits_ | bit : bits_ & ~bit;
  }
  void push(bool v) {
    if (size_ >= inline_bits) more_.push_back(false);
    set(size_++, v);
  }
  void pop() {
    --size_;
    if (size_ >= inline_bits) more_.pop_back();
  }
  bool back() const { return test(size_ - 1); }
  void set_back(bool v) { set(size_ - 1, v); }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t inline_bits = 64;
  std::uint64_t bits_ = 0;
  std::size_t size_ = 0;
  std::vector<bool> more_;
};
}  // namespace detail

// Streaming writer for records: members come out in exactly the order they are
// written (declaration order), unlike nlohmann::json objects. Calls must nest
// properly (key() before each value inside an object); misuse is a programming
// error and ends the program through zv::core::fatal.
class Writer {
 public:
  explicit Writer(Style style = Style::compact);

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& null();
  Writer& boolean(bool v);
  Writer& integer(std::int64_t v);
  Writer& unsigned_integer(std::uint64_t v);
  Writer& f64(double v);  // non-finite -> null
  Writer& f32(float v);   // printed as f32; non-finite -> null
  Writer& string(std::string_view v);
  Writer& value(const nlohmann::json& v);  // a value tree, keys in tree order

  // The text written so far (complete once every container is closed).
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

  // A value that cannot be written (a path that is not UTF-8) marks the whole
  // output as failed; the first failure text is kept and writing goes on.
  void fail(std::string text);
  bool failed() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }

 private:
  void before_value();
  void open(char c);
  void close(char c);

  std::string out_;
  Style style_;
  detail::InlineBits has_items_;  // one per open container
  detail::InlineBits in_object_;
  bool after_key_ = false;
  std::string failure_;
};

}  // namespace zv::core::json
