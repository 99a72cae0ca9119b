#pragma once
// Strict record readers and declaration-order record writers.
//
// A record (a plain struct) describes its JSON form once, as a table of fields:
//
//   struct Page { std::int64_t total = 0; std::vector<Game> items;
//                 std::optional<std::int64_t> page_size; };
//   const zv::core::json::Record<Page>& json_record(zv::core::json::For<Page>) {
//     namespace j = zv::core::json;
//     static const j::Record<Page> r{"Page", {
//         j::required("total", &Page::total),
//         j::defaulted("items", &Page::items),
//         j::optional("page_size", &Page::page_size).skip_if_absent(),
//     }};
//     return r;
//   }
//
// `json_record` is found by argument-dependent lookup, so declare it in the
// record's own namespace. Then:
//   read<Page>(text)        JSON text; errors carry " at line L column C"
//   from_value<Page>(tree)  a value tree; errors carry no place
//   to_text(page, style)    declaration order, optional members as configured
//   to_value(page)          a value tree (keys then sort by byte order)
//
// Reading rules (serde's): a record reads from an object (members matched by
// exact key; unknown keys skipped, or refused with `Unknown::deny`; a key given
// twice in text fails with "duplicate field `k`") or from an array holding the
// members in declaration order (a short array fills defaulted members and fails
// at the first other one with "invalid length N, expected struct R with M
// elements"; a long one fails with "trailing characters" in text and "invalid
// length N, expected fewer elements in array" for a tree). After an object,
// the first absent required member fails with "missing field `k`". Numbers are
// never strings and strings never numbers unless a field has its own reader.
//
// Failures are values: nothing throws, and no partial record is returned.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <zv/core/json.hpp>

namespace zv::core::json {

// What a reader met where it wanted something else (serde's "unexpected").
struct Found {
  enum class Kind { null, boolean, unsigned_integer, signed_integer, floating, string, sequence, map };
  Kind kind = Kind::null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string s;
  // For a floating-point value read from text that was written as an integer too large for 64
  // bits ("99999999999999999999999"): its digits. An integer member refuses it as out of range
  // and every text shows it as the integer it was written as, not as `1e23`.
  std::string long_integer;

  // "null", "boolean `true`", "integer `-5`", "floating point `1.5`",
  // "string \"a\\nb\"" (Rust debug escapes), "sequence", "map".
  std::string describe() const;
  bool is_number() const {
    return kind == Kind::unsigned_integer || kind == Kind::signed_integer || kind == Kind::floating;
  }
};

// The texts of serde's reading failures, without a place.
std::string invalid_type_text(const Found& found, std::string_view expected);
std::string invalid_value_text(const Found& found, std::string_view expected);
std::string invalid_length_text(std::size_t n, std::string_view expected);
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);
// "unknown field `k`, expected `a`" / "`a` or `b`" / "one of `a`, `b`, `c`" /
// ", there are no fields".
std::string unknown_field_text(std::string_view key, const std::vector<std::string_view>& known);
std::string unknown_variant_text(std::string_view name, const std::vector<std::string_view>& known);

// Where a record reader takes its values from: JSON text or a value tree. Custom
// field readers use it directly; everything else goes through Reader<T>.
class Source {
 public:
  virtual ~Source() = default;

  // True for JSON text: objects come in text order (keys may repeat) and errors
  // carry a place. False for a value tree: keys come sorted and unique.
  virtual bool is_text() const = 0;

  // The next value. A scalar is consumed and returned; an array or object is
  // left in place and reported as Kind::sequence / Kind::map. Syntax errors of
  // the text come back as errors.
  virtual Result<Found> next_value() = 0;
  // Consumes the next value and returns true when it is null.
  virtual Result<bool> take_null() = 0;

  // Arrays: begin_array() enters one (counting toward the recursion limit);
  // next_element() tells whether another element follows, ready to be read;
  // end_array() leaves it. end_array() after fewer reads than elements fails:
  // text with "trailing characters", a tree with "invalid length N, expected
  // fewer elements in array".
  virtual Result<void> begin_array() = 0;
  virtual Result<bool> next_element() = 0;
  virtual Result<void> end_array() = 0;

  // Objects: next_key() gives the next key (its value then is the next value)
  // or nullopt at the end; end_object() leaves the object.
  virtual Result<void> begin_object() = 0;
  virtual Result<std::optional<std::string>> next_key() = 0;
  virtual Result<void> end_object() = 0;

  // Reads and drops the next value (text: checked for syntax, no depth limit).
  virtual Result<void> skip_value() = 0;
  // Reads the next value as a value tree (a free JSON value).
  virtual Result<nlohmann::json> take_tree() = 0;

  // An error with `text`, placed where the reader stands (text sources only).
  virtual Error error(std::string text) = 0;

  // Shorthands for the serde failure forms, placed.
  Error invalid_type(const Found& found, std::string_view expected) {
    return error(invalid_type_text(found, expected));
  }
  Error invalid_value(const Found& found, std::string_view expected) {
    return error(invalid_value_text(found, expected));
  }
  Error invalid_length(std::size_t n, std::string_view expected) {
    return error(invalid_length_text(n, expected));
  }
};

// ADL tag: a record declares `const Record<T>& json_record(For<T>)` and an
// enumeration `const EnumNames<E>& json_enum(For<E>)` in its own namespace.
template <class T>
struct For {};

enum class Presence {
  required,   // absent key: "missing field `k`"; null refused like any wrong value
  optional,   // std::optional member: absent key and null both give nullopt
  defaulted,  // absent key keeps the member's initial value; null refused
};

enum class Unknown { ignore, deny };

// Type-erased field, the common part of every Field<T>.
struct FieldSpec {
  std::string key;
  Presence presence = Presence::required;
  std::function<Result<void>(Source&, void*)> read;
  std::function<void(Writer&, const void*)> write;
  std::function<bool(const void*)> skip;  // empty: always written
};

struct RecordSpec {
  std::string name;
  std::vector<FieldSpec> fields;
  Unknown unknown = Unknown::ignore;
};

namespace detail {
Result<void> read_record(Source& s, const RecordSpec& spec, void* obj);
void write_record(Writer& w, const RecordSpec& spec, const void* obj);
Result<void> read_text(std::string_view text, Result<void> (*fn)(Source&, void*), void* ctx);
Result<void> read_tree(const nlohmann::json& value, Result<void> (*fn)(Source&, void*), void* ctx);
Result<nlohmann::json> text_to_tree(Result<std::string> text);
}  // namespace detail

template <class T>
class Record;
template <class E>
class EnumNames;

template <class T>
concept Described = requires { { json_record(For<T>{}) } -> std::convertible_to<const Record<T>&>; };
template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
  { json_enum(For<E>{}) } -> std::convertible_to<const EnumNames<E>&>;
};

// Reader<T>::read(Source&) -> Result<T>: one per member type. Provided for bool,
// all integer widths (expected "u8".."u64", "i8".."i64"), float ("f32", nearest
// float of any number), double ("f64"), std::string ("a string"),
// std::filesystem::path ("path string"), nlohmann::json (any value),
// std::optional<X> (null -> nullopt), std::vector<X> ("a sequence"),
// std::array<X, N> ("an array of length N"), std::map<std::string, X> ("a map";
// a repeated key keeps its last value), Described records and NamedEnum enums.
template <class T>
struct Reader;

// Writer side: Emit<T>::write(Writer&, const T&), for the same types.
template <class T>
struct Emit;

// A type has a reader / writer when Reader<T> / Emit<T> is defined for it (and,
// for containers, for its elements). Specialise Reader and Emit for a type of
// your own (a variant, say) to make it a member type; declare the
// specialisation before any record that uses the type.
template <class T>
concept Readable = requires(Source& s) {
  { Reader<T>::read(s) } -> std::same_as<Result<T>>;
};
template <class T>
concept Writable = requires(Writer& w, const T& v) { Emit<T>::write(w, v); };

// ---------------------------------------------------------------- scalars

Result<bool> read_bool(Source& s);
Result<std::uint64_t> read_unsigned(Source& s, std::uint64_t max, std::string_view expected);
Result<std::int64_t> read_signed(Source& s, std::int64_t min, std::int64_t max, std::string_view expected);
Result<double> read_f64(Source& s, std::string_view expected = "f64");
Result<std::string> read_string(Source& s, std::string_view expected = "a string");
// "usize" members (counts): u64 range, named "usize" in messages.
Result<std::uint64_t> read_usize(Source& s);

template <>
struct Reader<bool> {
  static Result<bool> read(Source& s) { return read_bool(s); }
};

namespace detail {
template <class I>
constexpr std::string_view int_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}
}  // namespace detail

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
struct Reader<I> {
  static Result<I> read(Source& s) {
    if constexpr (std::is_signed_v<I>) {
      auto v = read_signed(s, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                           detail::int_name<I>());
      if (!v) return std::unexpected(std::move(v.error()));
      return static_cast<I>(*v);
    } else {
      auto v = read_unsigned(s, std::numeric_limits<I>::max(), detail::int_name<I>());
      if (!v) return std::unexpected(std::move(v.error()));
      return static_cast<I>(*v);
    }
  }
};

template <>
struct Reader<double> {
  static Result<double> read(Source& s) { return read_f64(s, "f64"); }
};
template <>
struct Reader<float> {
  static Result<float> read(Source& s) {
    auto v = read_f64(s, "f32");
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<float>(*v);
  }
};
template <>
struct Reader<std::string> {
  static Result<std::string> read(Source& s) { return read_string(s, "a string"); }
};
template <>
struct Reader<std::filesystem::path> {
  static Result<std::filesystem::path> read(Source& s) {
    auto v = read_string(s, "path string");
    if (!v) return std::unexpected(std::move(v.error()));
    return std::filesystem::path(std::move(*v));
  }
};
template <>
struct Reader<nlohmann::json> {
  static Result<nlohmann::json> read(Source& s);
};

template <Readable X>
struct Reader<std::optional<X>> {
  static Result<std::optional<X>> read(Source& s) {
    auto null = s.take_null();
    if (!null) return std::unexpected(std::move(null.error()));
    if (*null) return std::optional<X>{};
    auto v = Reader<X>::read(s);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<X>{std::move(*v)};
  }
};

// Checks that the next value is an array and enters it; otherwise fails with
// "invalid type: ..., expected {expected}".
Result<void> enter_array(Source& s, std::string_view expected);
Result<void> enter_object(Source& s, std::string_view expected);

template <Readable X>
struct Reader<std::vector<X>> {
  static Result<std::vector<X>> read(Source& s) {
    if (auto r = enter_array(s, "a sequence"); !r) return std::unexpected(std::move(r.error()));
    std::vector<X> out;
    for (;;) {
      auto more = s.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      auto v = Reader<X>::read(s);
      if (!v) return std::unexpected(std::move(v.error()));
      out.push_back(std::move(*v));
    }
    if (auto r = s.end_array(); !r) return std::unexpected(std::move(r.error()));
    return out;
  }
};

template <Readable X, std::size_t N>
struct Reader<std::array<X, N>> {
  static Result<std::array<X, N>> read(Source& s) {
    std::string expected = "an array of length ";
    expected.append(std::to_string(N));
    if (auto r = enter_array(s, expected); !r) return std::unexpected(std::move(r.error()));
    std::array<X, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      auto more = s.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) {
        if (auto r = s.end_array(); !r) return std::unexpected(std::move(r.error()));
        return std::unexpected(s.invalid_length(i, expected));
      }
      auto v = Reader<X>::read(s);
      if (!v) return std::unexpected(std::move(v.error()));
      out[i] = std::move(*v);
    }
    if (auto r = s.end_array(); !r) return std::unexpected(std::move(r.error()));
    return out;
  }
};

template <Readable X>
struct Reader<std::map<std::string, X>> {
  static Result<std::map<std::string, X>> read(Source& s) {
    if (auto r = enter_object(s, "a map"); !r) return std::unexpected(std::move(r.error()));
    std::map<std::string, X> out;
    for (;;) {
      auto key = s.next_key();
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) break;
      auto v = Reader<X>::read(s);
      if (!v) return std::unexpected(std::move(v.error()));
      out.insert_or_assign(std::move(**key), std::move(*v));
    }
    if (auto r = s.end_object(); !r) return std::unexpected(std::move(r.error()));
    return out;
  }
};

// ---------------------------------------------------------------- enumerations

// The JSON names of an enumeration, in declaration order. Read from a string
// naming the variant, or (like serde) from an object with one member whose
// value is null; written as the name.
template <class E>
class EnumNames {
 public:
  EnumNames(std::initializer_list<std::pair<std::string_view, E>> names) : names_(names) {}
  std::optional<E> find(std::string_view name) const {
    for (auto& [n, v] : names_)
      if (n == name) return v;
    return std::nullopt;
  }
  std::optional<std::string_view> name(E value) const {
    for (auto& [n, v] : names_)
      if (v == value) return n;
    return std::nullopt;
  }
  std::vector<std::string_view> names() const {
    std::vector<std::string_view> out;
    for (auto& [n, v] : names_) out.push_back(n);
    return out;
  }

 private:
  std::vector<std::pair<std::string_view, E>> names_;
};

// Reads a variant name by serde's enum rules; the index into `names` on success.
Result<std::size_t> read_variant(Source& s, const std::vector<std::string_view>& names);

template <NamedEnum E>
struct Reader<E> {
  static Result<E> read(Source& s) {
    const auto& table = json_enum(For<E>{});
    auto names = table.names();
    auto i = read_variant(s, names);
    if (!i) return std::unexpected(std::move(i.error()));
    return *table.find(names[*i]);
  }
};

// ---------------------------------------------------------------- tagged records

// A record whose variant is chosen by a tag member (serde's internally tagged
// enums): the object is read whole, the tag member's string names the variant,
// and the other members are kept for the variant's own reader.
//
// read_tagged reads the next value as an object holding the member `tag_name`. Not an
// object: "invalid type: ..., expected {expected}". No tag member: "missing
// field `{tag_name}`". A tag that is not a string: "invalid type: ..., expected
// variant identifier". `rest` receives the other members. Read the variant
// with from_value<V>(rest) and pass its failure through place() so that text
// input keeps a place (after the object, as serde places it).
Result<std::string> read_tagged(Source& s, std::string_view tag_name, std::string_view expected,
                                nlohmann::json& rest);
// The failure of a nested value-tree read, placed where `s` stands.
inline Error place(Source& s, const Error& nested) { return s.error(nested.text); }

// ---------------------------------------------------------------- records

template <class T>
class Field {
 public:
  explicit Field(FieldSpec spec) : spec_(std::move(spec)) {}
  const FieldSpec& spec() const { return spec_; }

 private:
  FieldSpec spec_;
};

template <class M>
struct OptionalInner {
  using type = M;
};
template <class X>
struct OptionalInner<std::optional<X>> {
  using type = X;
};

// Made by required(), defaulted() and optional(); converts to Field<T>.
// M is the member's declared type.
template <class T, class M>
class FieldBuilder {
 public:
  using Inner = typename OptionalInner<M>::type;

  FieldBuilder(std::string_view key, Presence presence, M T::*member) : member_(member) {
    spec_.key = std::string(key);
    spec_.presence = presence;
    // Member types without a Reader or Emit need read_with / write_with; a
    // record read or written through a field that lacks one ends the program.
    if constexpr (Readable<Inner>) read_with([](Source& s) { return Reader<Inner>::read(s); });
    if constexpr (Writable<M>) write_with([](Writer& w, const M& v) { Emit<M>::write(w, v); });
  }

  // Leaves the key out when the optional member is absent (default: null).
  FieldBuilder skip_if_absent() {
    spec_.skip = [m = member_](const void* obj) { return !(static_cast<const T*>(obj)->*m).has_value(); };
    return *this;
  }
  // Leaves the key out when the member equals its value-initialised state.
  FieldBuilder skip_if_default() {
    spec_.skip = [m = member_](const void* obj) { return static_cast<const T*>(obj)->*m == M{}; };
    return *this;
  }
  // Leaves the key out when pred(member) holds.
  template <class Pred>
  FieldBuilder skip_if(Pred pred) {
    spec_.skip = [m = member_, pred](const void* obj) { return pred(static_cast<const T*>(obj)->*m); };
    return *this;
  }
  // Reads the value with fn(Source&) -> Result<Inner> instead of Reader. For an
  // optional member null still means absent; fn reads any other value.
  template <class Fn>
  FieldBuilder read_with(Fn fn) {
    spec_.read = [m = member_, fn](Source& s, void* obj) -> Result<void> {
      if constexpr (!std::is_same_v<Inner, M>) {
        auto null = s.take_null();
        if (!null) return std::unexpected(std::move(null.error()));
        if (*null) {
          (static_cast<T*>(obj)->*m).reset();
          return {};
        }
      }
      auto v = fn(s);
      if (!v) return std::unexpected(std::move(v.error()));
      static_cast<T*>(obj)->*m = std::move(*v);
      return {};
    };
    return *this;
  }
  // Writes the member with fn(Writer&, const M&) instead of Emit.
  template <class Fn>
  FieldBuilder write_with(Fn fn) {
    spec_.write = [m = member_, fn](Writer& w, const void* obj) { fn(w, static_cast<const T*>(obj)->*m); };
    return *this;
  }

  operator Field<T>() const { return Field<T>{spec_}; }

 private:
  M T::*member_;
  FieldSpec spec_;
};

template <class T>
class Record {
 public:
  Record(std::string name, std::initializer_list<Field<T>> fields, Unknown unknown = Unknown::ignore) {
    spec_.name = std::move(name);
    spec_.unknown = unknown;
    for (const auto& f : fields) spec_.fields.push_back(f.spec());
  }
  const RecordSpec& spec() const { return spec_; }
  const std::string& name() const { return spec_.name; }
  // The member index of `key` in declaration order, nullopt for unlisted keys.
  std::optional<std::size_t> field_index(std::string_view key) const {
    for (std::size_t i = 0; i < spec_.fields.size(); ++i)
      if (spec_.fields[i].key == key) return i;
    return std::nullopt;
  }

 private:
  RecordSpec spec_;
};

template <Described T>
struct Reader<T> {
  static Result<T> read(Source& s) {
    T out{};
    if (auto r = detail::read_record(s, json_record(For<T>{}).spec(), &out); !r)
      return std::unexpected(std::move(r.error()));
    return out;
  }
};

// ---------------------------------------------------------------- writing

template <>
struct Emit<bool> {
  static void write(Writer& w, bool v) { w.boolean(v); }
};
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
struct Emit<I> {
  static void write(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>) w.integer(v);
    else w.unsigned_integer(v);
  }
};
template <>
struct Emit<double> {
  static void write(Writer& w, double v) { w.f64(v); }
};
template <>
struct Emit<float> {
  static void write(Writer& w, float v) { w.f32(v); }
};
template <>
struct Emit<std::string> {
  static void write(Writer& w, const std::string& v) { w.string(v); }
};
template <>
struct Emit<std::string_view> {
  static void write(Writer& w, std::string_view v) { w.string(v); }
};
// A path that is not valid UTF-8 fails the output with
// "path contains invalid UTF-8 characters" (written as null meanwhile).
template <>
struct Emit<std::filesystem::path> {
  static void write(Writer& w, const std::filesystem::path& v);
};
template <>
struct Emit<nlohmann::json> {
  static void write(Writer& w, const nlohmann::json& v) { w.value(v); }
};
template <Writable X>
struct Emit<std::optional<X>> {
  static void write(Writer& w, const std::optional<X>& v) {
    if (v) Emit<X>::write(w, *v);
    else w.null();
  }
};
template <Writable X>
struct Emit<std::vector<X>> {
  static void write(Writer& w, const std::vector<X>& v) {
    w.begin_array();
    for (const auto& e : v) Emit<X>::write(w, e);
    w.end_array();
  }
};
template <Writable X, std::size_t N>
struct Emit<std::array<X, N>> {
  static void write(Writer& w, const std::array<X, N>& v) {
    w.begin_array();
    for (const auto& e : v) Emit<X>::write(w, e);
    w.end_array();
  }
};
template <Writable X>
struct Emit<std::map<std::string, X>> {
  static void write(Writer& w, const std::map<std::string, X>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Emit<X>::write(w, e);
    }
    w.end_object();
  }
};
template <NamedEnum E>
struct Emit<E> {
  static void write(Writer& w, E v) {
    auto n = json_enum(For<E>{}).name(v);
    if (n) w.string(*n);
    else w.null();
  }
};
template <Described T>
struct Emit<T> {
  static void write(Writer& w, const T& v) { detail::write_record(w, json_record(For<T>{}).spec(), &v); }
};

// ---------------------------------------------------------------- field factories

// A member that must be present (object form) or have its element (array form).
template <class T, class M>
FieldBuilder<T, M> required(std::string_view key, M T::*member) {
  return {key, Presence::required, member};
}
// A member that keeps its initial value when the key is absent or the array
// form ends before it. Null is refused.
template <class T, class M>
FieldBuilder<T, M> defaulted(std::string_view key, M T::*member) {
  return {key, Presence::defaulted, member};
}
// A std::optional member: absent key or null give nullopt. In the array form it
// still needs its element (serde's rule), which may be null.
template <class T, class M>
FieldBuilder<T, std::optional<M>> optional(std::string_view key, std::optional<M> T::*member) {
  return {key, Presence::optional, member};
}

// ---------------------------------------------------------------- entry points

// Reads a T from one JSON document; only whitespace may follow it.
template <class T>
Result<T> read(std::string_view text) {
  std::optional<T> out;
  auto r = detail::read_text(
      text,
      [](Source& s, void* ctx) -> Result<void> {
        auto v = Reader<T>::read(s);
        if (!v) return std::unexpected(std::move(v.error()));
        static_cast<std::optional<T>*>(ctx)->emplace(std::move(*v));
        return {};
      },
      &out);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(*out);
}

template <class T>
Result<T> read(std::span<const std::uint8_t> bytes) {
  return read<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Reads a T from a value tree (errors have no place).
template <class T>
Result<T> from_value(const nlohmann::json& value) {
  std::optional<T> out;
  auto r = detail::read_tree(
      value,
      [](Source& s, void* ctx) -> Result<void> {
        auto v = Reader<T>::read(s);
        if (!v) return std::unexpected(std::move(v.error()));
        static_cast<std::optional<T>*>(ctx)->emplace(std::move(*v));
        return {};
      },
      &out);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(*out);
}

// Writes one value of any member type (for hand-written member writers).
template <class T>
void emit(Writer& w, const T& value) {
  Emit<T>::write(w, value);
}

// Writes `value` as JSON text; records keep declaration order. Fails only when
// a member cannot be written (a path that is not UTF-8).
template <class T>
Result<std::string> to_text(const T& value, Style style = Style::compact) {
  Writer w{style};
  Emit<T>::write(w, value);
  if (w.failed()) return std::unexpected(Error{w.failure()});
  return w.take();
}

// The value as a value tree (object keys then sort by byte order).
// Result<nlohmann::json>; include <nlohmann/json.hpp> to use it.
template <class T>
auto to_value(const T& value) {
  return detail::text_to_tree(to_text(value));
}

}  // namespace zv::core::json
