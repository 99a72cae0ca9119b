#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The CBOR (RFC 8949) data model, an encoder that writes definite lengths and
// shortest forms, and a bounded decoder. Used for SMP bodies.
namespace zv::core::cbor {

class CborValue;

// Any CBOR integer, -2^64 .. 2^64-1. Kept as on the wire: the value is `raw`
// for major type 0, and -1 - `raw` for major type 1 (negative).
struct CborInteger {
  bool negative = false;
  std::uint64_t raw = 0;

  static CborInteger from_i64(std::int64_t v) noexcept;
  static CborInteger from_u64(std::uint64_t v) noexcept;

  // The value when it lies in the signed 64-bit range, -2^63 .. 2^63-1.
  std::optional<std::int64_t> to_i64() const noexcept;
  // The value when it is non-negative.
  std::optional<std::uint64_t> to_u64() const noexcept;
  // The low 64 bits in two's complement (what a cast in C++ would give).
  std::uint64_t low_bits() const noexcept { return negative ? ~raw : raw; }
  // Decimal digits, with '-' for negative values: "-18446744073709551616".
  std::string to_string() const;

  friend bool operator==(const CborInteger&, const CborInteger&) = default;
};

struct CborNull {
  friend bool operator==(CborNull, CborNull) = default;
};
struct CborUndefined {
  friend bool operator==(CborUndefined, CborUndefined) = default;
};
// Simple values other than false, true, null and undefined (0..19, 32..255).
struct CborSimple {
  std::uint8_t value = 0;
  friend bool operator==(CborSimple, CborSimple) = default;
};
// Floating-point value; half and single precision widen losslessly.
struct CborFloat {
  double value = 0;
  // Bitwise comparison, so NaN == NaN and 0.0 != -0.0 (data-model equality).
  friend bool operator==(const CborFloat&, const CborFloat&) noexcept;
};

using CborBytes = std::vector<std::uint8_t>;
using CborArray = std::vector<CborValue>;
// Entries in the order they were written or read; duplicate keys are kept.
using CborMap = std::vector<std::pair<CborValue, CborValue>>;

// A tag number and its content, kept together. No tag is interpreted; the
// decoder only refuses content that tags 0-3 cannot have.
class CborTagged {
 public:
  CborTagged(std::uint64_t tag, CborValue content);
  CborTagged(const CborTagged&);
  CborTagged(CborTagged&&) noexcept;
  CborTagged& operator=(const CborTagged&);
  CborTagged& operator=(CborTagged&&) noexcept;
  ~CborTagged();

  std::uint64_t tag() const noexcept { return tag_; }
  const CborValue& content() const noexcept { return *content_; }
  CborValue& content() noexcept { return *content_; }

  friend bool operator==(const CborTagged&, const CborTagged&);

 private:
  std::uint64_t tag_;
  std::unique_ptr<CborValue> content_;
};

class CborValue {
 public:
  using Storage = std::variant<CborInteger, CborBytes, std::string, CborArray, CborMap, CborTagged,
                               bool, CborNull, CborUndefined, CborSimple, CborFloat>;

  CborValue() : v_{CborNull{}} {}
  CborValue(CborInteger v) : v_{v} {}
  CborValue(CborBytes v) : v_{std::move(v)} {}
  CborValue(std::string v) : v_{std::move(v)} {}
  CborValue(CborArray v) : v_{std::move(v)} {}
  CborValue(CborMap v) : v_{std::move(v)} {}
  CborValue(CborTagged v) : v_{std::move(v)} {}
  CborValue(CborNull v) : v_{v} {}
  CborValue(CborUndefined v) : v_{v} {}
  CborValue(CborSimple v) : v_{v} {}
  CborValue(CborFloat v) : v_{v} {}

  // Explicit factories, free of the overload traps of bool, char* and ints.
  static CborValue integer(std::int64_t v) { return CborInteger::from_i64(v); }
  static CborValue unsigned_integer(std::uint64_t v) { return CborInteger::from_u64(v); }
  static CborValue boolean(bool v) { CborValue r; r.v_ = v; return r; }
  static CborValue text(std::string_view v) { return std::string{v}; }
  static CborValue bytes(std::span<const std::uint8_t> v) { return CborBytes(v.begin(), v.end()); }
  static CborValue floating(double v) { return CborFloat{v}; }
  static CborValue null() { return CborNull{}; }

  const Storage& storage() const noexcept { return v_; }
  Storage& storage() noexcept { return v_; }

  template <class T>
  bool is() const noexcept { return std::holds_alternative<T>(v_); }
  // nullptr when the value holds another kind.
  template <class T>
  const T* get_if() const noexcept { return std::get_if<T>(&v_); }
  template <class T>
  T* get_if() noexcept { return std::get_if<T>(&v_); }

  // In a map, the value of the LAST entry whose key is the text `key`
  // (later duplicates win); nullptr when there is none or this is no map.
  const CborValue* find(std::string_view key) const noexcept;

  friend bool operator==(const CborValue&, const CborValue&);

 private:
  Storage v_;
};

// The kind's name as a diagnostic shows it: "Integer", "Bytes", "Float",
// "Text", "Bool", "Null", "Undefined", "Simple", "Tag", "Array", "Map".
std::string_view kind_name(const CborValue& v) noexcept;

// A diagnostic rendering in the style of a derived Debug form: "Bool(true)",
// "Null", "Integer(-5)", "Text(\"a\")", "Bytes([1, 2])", "Float(1.5)",
// "Tag(1, Integer(0))", "Array([Integer(1)])", "Map([(Text(\"a\"), Null)])",
// "Simple(16)", "Undefined". For keys that have no text form of their own.
std::string debug_text(const CborValue& v);

// Appends the encoding of v: definite lengths, shortest argument forms, map
// entries in their stored order, floats in the shortest of half/single/double
// that keeps the value exactly (NaN as f97e00). Never fails.
void encode_to(const CborValue& v, std::vector<std::uint8_t>& out);
std::vector<std::uint8_t> encode(const CborValue& v);

struct CborError {
  enum class Kind {
    unexpected_end,            // input ends inside an item
    reserved_additional_info,  // additional information 28, 29 or 30
    invalid_indefinite,        // indefinite length where none may stand, or refused by options
    invalid_chunk,             // a chunk of an indefinite string of another type
    unexpected_break,          // 0xff outside an indefinite container
    invalid_utf8,              // a text string that is not UTF-8
    invalid_simple,            // two-byte simple value below 32
    depth_exceeded,            // nesting deeper than the limit
    invalid_tag_content,       // tag 0 not around text, 1 not around a number, 2/3 not around bytes
    trailing_data,             // bytes after the item (decode() only)
  };
  Kind kind;
  std::size_t offset = 0;  // byte offset in the input where the fault was found
};
// E.g. "unexpected end of input at offset 3".
std::string message(const CborError& e);

struct DecodeOptions {
  // Arrays, maps and tags nested deeper than this are refused.
  std::size_t max_depth = 256;
  // Indefinite-length strings, arrays and maps; they decode to definite values.
  bool allow_indefinite = true;
};

struct Decoded {
  CborValue value;
  std::size_t consumed = 0;  // bytes the item took; the rest was not examined
};

// One item from the start of data; trailing bytes are left alone. Every
// length is checked against the bytes present before anything is allocated.
std::expected<Decoded, CborError> decode_prefix(std::span<const std::uint8_t> data,
                                                const DecodeOptions& options = {});
// Exactly one item that fills data; trailing bytes give trailing_data.
std::expected<CborValue, CborError> decode(std::span<const std::uint8_t> data,
                                           const DecodeOptions& options = {});

}  // namespace zv::core::cbor
