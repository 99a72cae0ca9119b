// Record reading from JSON text or value trees with serde's rules and texts,
// and the declaration-order record writer.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <zv/core/debug.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/json_record.hpp>
#include <zv/core/json_value.hpp>

#include "json/lexer.hpp"

namespace zv::core::json {

using nlohmann::json;

// ---------------------------------------------------------------- texts

namespace {

// Concatenation by appends: g++ 12 warns falsely on `"lit" + std::string`.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}

// The wording depends on the count: `a`, then `a` or `b`, then one of `a`, `b`, `c`. Callers deal
// with an empty list themselves, as it would give a bare "one of " here.
std::string one_of(const std::vector<std::string_view>& names) {
  if (names.size() == 1) return cat({"`", names[0], "`"});
  if (names.size() == 2) return cat({"`", names[0], "` or `", names[1], "`"});
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out.append(cat({"`", names[i], "`"}));
  }
  return out;
}

// Describes a tree value in the same terms that TextSource uses for text, so one set of readers
// serves both. Containers give their kind only; their contents are read through the source.
Found found_of(const json& v) {
  Found f;
  switch (v.type()) {
    case json::value_t::null:
    case json::value_t::discarded: f.kind = Found::Kind::null; break;
    case json::value_t::boolean: f.kind = Found::Kind::boolean; f.b = v.get<bool>(); break;
    case json::value_t::number_unsigned:
      f.kind = Found::Kind::unsigned_integer;
      f.u = v.get_ref<const json::number_unsigned_t&>();
      break;
    case json::value_t::number_integer: {
      auto i = v.get_ref<const json::number_integer_t&>();
      // A tree may hold a non-negative number in its signed form. It is turned into
      // unsigned_integer here, so signed_integer means a number below zero whichever source it
      // came from. read_unsigned and read_signed rely on that.
      if (i >= 0) {
        f.kind = Found::Kind::unsigned_integer;
        f.u = static_cast<std::uint64_t>(i);
      } else {
        f.kind = Found::Kind::signed_integer;
        f.i = i;
      }
      break;
    }
    case json::value_t::number_float: f.kind = Found::Kind::floating; f.f = v.get_ref<const json::number_float_t&>(); break;
    case json::value_t::string: f.kind = Found::Kind::string; f.s = v.get_ref<const json::string_t&>(); break;
    case json::value_t::array:
    case json::value_t::binary: f.kind = Found::Kind::sequence; break;
    case json::value_t::object: f.kind = Found::Kind::map; break;
  }
  return f;
}

}  // namespace

std::string Found::describe() const {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return b ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_integer: return cat({"integer `", std::to_string(u), "`"});
    case Kind::signed_integer: return cat({"integer `", std::to_string(i), "`"});
    case Kind::floating:
      // The number was rounded to a double when it was read, so the digits as written are shown
      // instead.
      if (!long_integer.empty()) return cat({"integer `", long_integer, "`"});
      return cat({"floating point `", format_f64(f), "`"});
    case Kind::string: {
      std::string out = "string ";
      debug_write_str(out, s);
      return out;
    }
    case Kind::sequence: return "sequence";
    case Kind::map: return "map";
  }
  return "null";
}

// For a value of the wrong kind, where invalid_value_text is for the right kind with an
// unacceptable value. A `true` found where "a string" is expected gives "invalid type: boolean
// `true`, expected a string".
std::string invalid_type_text(const Found& found, std::string_view expected) {
  return cat({"invalid type: ", found.describe(), ", expected ", expected});
}
std::string invalid_value_text(const Found& found, std::string_view expected) {
  return cat({"invalid value: ", found.describe(), ", expected ", expected});
}
std::string invalid_length_text(std::size_t n, std::string_view expected) {
  return cat({"invalid length ", std::to_string(n), ", expected ", expected});
}
std::string missing_field_text(std::string_view key) { return cat({"missing field `", key, "`"}); }
std::string duplicate_field_text(std::string_view key) { return cat({"duplicate field `", key, "`"}); }
std::string unknown_field_text(std::string_view key, const std::vector<std::string_view>& known) {
  if (known.empty()) return cat({"unknown field `", key, "`, there are no fields"});
  return cat({"unknown field `", key, "`, expected ", one_of(known)});
}
std::string unknown_variant_text(std::string_view name, const std::vector<std::string_view>& known) {
  if (known.empty()) return cat({"unknown variant `", name, "`, there are no variants"});
  return cat({"unknown variant `", name, "`, expected ", one_of(known)});
}

// ---------------------------------------------------------------- text source

namespace {

class TextSource final : public Source {
 public:
  // Reads values directly from the text without building a tree. Beside the lexer it keeps two
  // pieces of state: first_ has a bit for each open container, true until its first element or key
  // is reached, and colon_pending_ is set between a key and the reading of its value. A method
  // that reads a value has to call colon() before it looks at the text.
  explicit TextSource(std::string_view text) : lx_(text) {}

  bool is_text() const override { return true; }
  detail::Lexer& lexer() { return lx_; }

  // The colon after a key stays unread until the value is asked for, so that an error about the
  // key itself, such as an unknown or duplicate field, is placed before the colon. Does nothing
  // when no colon is due.
  Result<void> colon() {
    if (!colon_pending_) return {};
    colon_pending_ = false;
    if (!lx_.skip_ws()) return std::unexpected(lx_.peek_error(detail::eof_object));
    if (lx_.peek_char() != ':') return std::unexpected(lx_.peek_error(detail::expected_colon));
    lx_.eat();
    return {};
  }

  // Consumes a scalar completely, but leaves the bracket of an array or object in place. The
  // caller goes on from there with begin_array(), begin_object() or take_tree(), which expect to
  // find it.
  Result<Found> next_value() override {
    if (auto r = colon(); !r) return std::unexpected(std::move(r.error()));
    if (!lx_.skip_ws()) return std::unexpected(lx_.peek_error(detail::eof_value));
    Found f;
    Error err;
    switch (lx_.peek_char()) {
      case 'n':
        lx_.eat();
        if (!lx_.ident("ull", err)) return std::unexpected(std::move(err));
        f.kind = Found::Kind::null;
        return f;
      case 't':
        lx_.eat();
        if (!lx_.ident("rue", err)) return std::unexpected(std::move(err));
        f.kind = Found::Kind::boolean;
        f.b = true;
        return f;
      case 'f':
        lx_.eat();
        if (!lx_.ident("alse", err)) return std::unexpected(std::move(err));
        f.kind = Found::Kind::boolean;
        return f;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        detail::Number n;
        if (!lx_.number(n, err)) return std::unexpected(std::move(err));
        switch (n.kind) {
          case detail::Number::Kind::unsigned_integer: f.kind = Found::Kind::unsigned_integer; f.u = n.u; break;
          case detail::Number::Kind::signed_integer: f.kind = Found::Kind::signed_integer; f.i = n.i; break;
          case detail::Number::Kind::floating:
            f.kind = Found::Kind::floating;
            f.f = n.f;
            f.long_integer = n.long_integer;
            break;
        }
        return f;
      }
      case '"':
        lx_.eat();
        if (!lx_.string(f.s, err)) return std::unexpected(std::move(err));
        f.kind = Found::Kind::string;
        return f;
      case '[': f.kind = Found::Kind::sequence; return f;
      case '{': f.kind = Found::Kind::map; return f;
      default: return std::unexpected(lx_.peek_error(detail::expected_value));
    }
  }

  Result<bool> take_null() override {
    if (auto r = colon(); !r) return std::unexpected(std::move(r.error()));
    // The first byte decides: an 'n' commits to null, so a misspelt word is an error rather than
    // false. The end of the text also gives false and is reported by the read that follows. That
    // read finds the colon already taken, as colon() does its work once for each key.
    if (!lx_.skip_ws() || lx_.peek_char() != 'n') return false;
    lx_.eat();
    Error err;
    if (!lx_.ident("ull", err)) return std::unexpected(std::move(err));
    return true;
  }

  Result<void> open(char c) {
    if (auto r = colon(); !r) return std::unexpected(std::move(r.error()));
    if (!lx_.skip_ws()) return std::unexpected(lx_.peek_error(detail::eof_value));
    if (lx_.peek_char() != c) return std::unexpected(lx_.peek_error(detail::expected_value));
    // Checked before the bracket is eaten, so that the failure is placed on the bracket.
    if (!lx_.enter()) return std::unexpected(lx_.peek_error(detail::recursion_limit_exceeded));
    lx_.eat();
    first_.push(true);
    return {};
  }

  Result<void> begin_array() override { return open('['); }
  Result<void> begin_object() override { return open('{'); }

  // Returns true with the cursor in front of an element, and false in front of the ']', which is
  // left for end_array(). Elements have to be read between calls: the comma is looked for where
  // the previous element ended, so `[1 2]` fails at the 2.
  Result<bool> next_element() override {
    if (!lx_.skip_ws()) return std::unexpected(lx_.peek_error(detail::eof_list));
    char c = lx_.peek_char();
    if (c == ']') return false;
    if (c == ',' && !first_.back()) {
      lx_.eat();
      if (!lx_.skip_ws()) return std::unexpected(lx_.peek_error(detail::eof_value));
      if (lx_.peek_char() == ']') return std::unexpected(lx_.peek_error(detail::trailing_comma));
      return true;
    }
    // The first element is announced without a look at the byte, so the comma in `[,1]` is refused
    // by whatever reads the element.
    if (first_.back()) {
      first_.set_back(false);
      return true;
    }
    return std::unexpected(lx_.peek_error(detail::expected_list_comma));
  }

  // May be called while elements remain, as read_record does once its last field is filled. With
  // two fields, `[1,2,3]` stops at the second comma and reports trailing characters at the 3,
  // while `[1,2,]` reports a trailing comma.
  Result<void> end_array() override {
    first_.pop();
    lx_.leave();
    if (!lx_.skip_ws()) return std::unexpected(lx_.peek_error(detail::eof_list));
    char c = lx_.peek_char();
    if (c == ']') {
      lx_.eat();
      return {};
    }
    if (c == ',') {
      lx_.eat();
      if (lx_.skip_ws() && lx_.peek_char() == ']') return std::unexpected(lx_.peek_error(detail::trailing_comma));
    }
    return std::unexpected(lx_.peek_error(detail::trailing_characters));
  }

  // Returns the next key with its colon still unread, or an empty optional in front of the '}',
  // which is left for end_object().
  Result<std::optional<std::string>> next_key() override {
    if (colon_pending_) {
      // The previous value was not read: drop it.
      if (auto r = skip_value(); !r) return std::unexpected(std::move(r.error()));
    }
    if (!lx_.skip_ws()) return std::unexpected(lx_.peek_error(detail::eof_object));
    char c = lx_.peek_char();
    if (c == '}') return std::optional<std::string>{};
    if (c == ',' && !first_.back()) {
      lx_.eat();
      if (!lx_.skip_ws()) return std::unexpected(lx_.peek_error(detail::eof_value));
      c = lx_.peek_char();
    } else if (first_.back()) {
      first_.set_back(false);
    } else {
      return std::unexpected(lx_.peek_error(detail::expected_object_comma));
    }
    // A '}' can be seen here only after a comma, because a plain closing brace has returned above.
    if (c != '"')
      return std::unexpected(lx_.peek_error(c == '}' ? detail::trailing_comma : detail::key_must_be_string));
    lx_.eat();
    std::string key;
    Error err;
    if (!lx_.string(key, err)) return std::unexpected(std::move(err));
    colon_pending_ = true;
    return std::optional<std::string>{std::move(key)};
  }

  Result<void> end_object() override {
    first_.pop();
    lx_.leave();
    if (!lx_.skip_ws()) return std::unexpected(lx_.peek_error(detail::eof_object));
    char c = lx_.peek_char();
    if (c == '}') {
      lx_.eat();
      return {};
    }
    return std::unexpected(lx_.peek_error(c == ',' ? detail::trailing_comma : detail::trailing_characters));
  }

  // A skipped value is still checked for syntax, but its nesting does not count towards the depth
  // limit.
  Result<void> skip_value() override {
    if (auto r = colon(); !r) return std::unexpected(std::move(r.error()));
    Error err;
    if (!detail::skip_value(lx_, err)) return std::unexpected(std::move(err));
    return {};
  }

  Result<json> take_tree() override {
    if (auto r = colon(); !r) return std::unexpected(std::move(r.error()));
    json out;
    Error err;
    // Parses on the same lexer, so the nesting of the tree is added to the containers that are
    // already open.
    if (!detail::parse_value(lx_, out, err)) return std::unexpected(std::move(err));
    return out;
  }

  Error error(std::string text) override {
    // After a key whose value was not read, serde has skipped the whitespace
    // that follows the key before it places the failure.
    if (colon_pending_) lx_.skip_ws();
    // Placed where the lexer stands, which is after the last byte consumed. A scalar refused by a
    // reader is therefore reported at its end.
    return lx_.error(text);
  }

  Result<void> finish() {
    if (lx_.skip_ws()) return std::unexpected(lx_.peek_error(detail::trailing_characters));
    return {};
  }

 private:
  detail::Lexer lx_;
  detail::InlineBits first_;
  bool colon_pending_ = false;
};

// ---------------------------------------------------------------- tree source

class TreeSource final : public Source {
 public:
  // pending_ points at the value to be read next and is null once that value has been taken. The
  // source stores pointers into the tree and no copy, so the tree has to stay alive and unchanged
  // while it is read.
  explicit TreeSource(const json& root) : pending_(&root) {}

  bool is_text() const override { return false; }

  const json* pending() const { return pending_; }
  void consume() { pending_ = nullptr; }

  Result<Found> next_value() override {
    if (!pending_) return std::unexpected(Error{"value is missing"});
    Found f = found_of(*pending_);
    // Scalars are used up, while containers stay pending for begin_array(), begin_object() or
    // take_tree(), just as the text source leaves their bracket unread.
    if (f.kind != Found::Kind::sequence && f.kind != Found::Kind::map) pending_ = nullptr;
    return f;
  }

  Result<bool> take_null() override {
    if (!pending_) return std::unexpected(Error{"value is missing"});
    if (!pending_->is_null()) return false;
    pending_ = nullptr;
    return true;
  }

  Result<void> begin_array() override {
    if (!pending_ || !pending_->is_array()) return std::unexpected(Error{"value is missing"});
    frames_.push_back({pending_, 0, {}});
    pending_ = nullptr;
    return {};
  }

  Result<bool> next_element() override {
    auto& f = frames_.back();
    if (f.index >= f.node->size()) return false;
    // The index moves on at once, so an element that nobody reads is passed over by the next call.
    pending_ = &(*f.node)[f.index++];
    return true;
  }

  Result<void> end_array() override {
    // Copied because pop_back() destroys the frame that the checks below still need.
    Frame f = frames_.back();
    frames_.pop_back();
    pending_ = nullptr;
    // Leftover elements are refused. An array of three read into two fields has index 2 here and
    // gives "invalid length 3, expected fewer elements in array".
    if (f.index < f.node->size())
      return std::unexpected(Error{invalid_length_text(f.node->size(), "fewer elements in array")});
    return {};
  }

  Result<void> begin_object() override {
    if (!pending_ || !pending_->is_object()) return std::unexpected(Error{"value is missing"});
    frames_.push_back({pending_, 0, pending_->get_ref<const json::object_t&>().begin()});
    pending_ = nullptr;
    return {};
  }

  Result<std::optional<std::string>> next_key() override {
    auto& f = frames_.back();
    const auto& obj = f.node->get_ref<const json::object_t&>();
    if (f.it == obj.end()) return std::optional<std::string>{};
    // Replaces a previous value that was not read, so no skipping is needed. Keys come in the
    // sorted order of the map and each comes once, so the duplicate check in read_record has
    // nothing to find in a tree.
    pending_ = &f.it->second;
    std::string key = f.it->first;
    ++f.it;
    return std::optional<std::string>{std::move(key)};
  }

  Result<void> end_object() override {
    frames_.pop_back();
    pending_ = nullptr;
    return {};
  }

  Result<void> skip_value() override {
    // Forgetting the pointer is enough, as the value has already been parsed.
    pending_ = nullptr;
    return {};
  }

  Result<json> take_tree() override {
    if (!pending_) return std::unexpected(Error{"value is missing"});
    // A deep copy, since the tree belongs to the caller and is const.
    json out = *pending_;
    pending_ = nullptr;
    return out;
  }

  // A tree has no lines or columns, so the error carries its text alone.
  Error error(std::string text) override { return Error{std::move(text)}; }

 private:
  // One open container. `index` is the next element of an array and `it` the next member of an
  // object; each kind of container uses only its own.
  struct Frame {
    const json* node;
    std::size_t index;
    json::object_t::const_iterator it;
  };
  const json* pending_;
  std::vector<Frame> frames_;
};

}  // namespace

// ---------------------------------------------------------------- scalars

Result<bool> read_bool(Source& s) {
  auto f = s.next_value();
  if (!f) return std::unexpected(std::move(f.error()));
  // The scalar readers share this shape: an error from next_value() is passed on as it is, and a
  // value of the wrong kind becomes an invalid type error made by the source, which knows the
  // place.
  if (f->kind == Found::Kind::boolean) return f->b;
  return std::unexpected(s.invalid_type(*f, "a boolean"));
}

namespace {

// What an integer member says of a value that is no integer in its range: an integer too
// large for 64 bits is out of range like any other, though it was read as floating point.
Error integer_refused(Source& s, const Found& f, std::string_view expected) {
  // 20000000000000000000 does not fit 64 bits and is an invalid value, shown with its digits,
  // whereas 1.5 is an invalid type. Only text keeps those digits: the same number from a tree is
  // an ordinary floating-point value and takes the second path.
  if (f.kind == Found::Kind::floating && !f.long_integer.empty()) return s.invalid_value(f, expected);
  return s.invalid_type(f, expected);
}

}  // namespace

Result<std::uint64_t> read_unsigned(Source& s, std::uint64_t max, std::string_view expected) {
  auto f = s.next_value();
  if (!f) return std::unexpected(std::move(f.error()));
  switch (f->kind) {
    case Found::Kind::unsigned_integer:
      if (f->u <= max) return f->u;
      return std::unexpected(s.invalid_value(*f, expected));
    // Below zero by the rule kept by both sources, so no comparison is needed.
    case Found::Kind::signed_integer: return std::unexpected(s.invalid_value(*f, expected));
    default: return std::unexpected(integer_refused(s, *f, expected));
  }
}

Result<std::int64_t> read_signed(Source& s, std::int64_t min, std::int64_t max, std::string_view expected) {
  auto f = s.next_value();
  if (!f) return std::unexpected(std::move(f.error()));
  switch (f->kind) {
    case Found::Kind::unsigned_integer:
      // Compared as unsigned, so that values above the signed 64-bit range are refused before the
      // cast. This needs a max that is not negative. With max = 127, a 200 is an invalid value.
      if (f->u <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(f->u);
      return std::unexpected(s.invalid_value(*f, expected));
    case Found::Kind::signed_integer:
      // Only min is checked, because a number in this branch is negative and cannot exceed a
      // non-negative max.
      if (f->i >= min) return f->i;
      return std::unexpected(s.invalid_value(*f, expected));
    default: return std::unexpected(integer_refused(s, *f, expected));
  }
}

Result<std::uint64_t> read_usize(Source& s) { return read_unsigned(s, UINT64_MAX, "usize"); }

Result<double> read_f64(Source& s, std::string_view expected) {
  auto f = s.next_value();
  if (!f) return std::unexpected(std::move(f.error()));
  switch (f->kind) {
    // A floating member accepts integers as well. Above 2^53 the conversion may round.
    case Found::Kind::unsigned_integer: return static_cast<double>(f->u);
    case Found::Kind::signed_integer: return static_cast<double>(f->i);
    case Found::Kind::floating: return f->f;
    default: return std::unexpected(s.invalid_type(*f, expected));
  }
}

Result<std::string> read_string(Source& s, std::string_view expected) {
  auto f = s.next_value();
  if (!f) return std::unexpected(std::move(f.error()));
  if (f->kind == Found::Kind::string) return std::move(f->s);
  return std::unexpected(s.invalid_type(*f, expected));
}

// Works in two steps: next_value() tells the kind without consuming a container, so a wrong kind
// can be reported with `expected`, and begin_array() then takes the bracket. enter_object() does
// the same for objects.
Result<void> enter_array(Source& s, std::string_view expected) {
  auto f = s.next_value();
  if (!f) return std::unexpected(std::move(f.error()));
  if (f->kind != Found::Kind::sequence) return std::unexpected(s.invalid_type(*f, expected));
  return s.begin_array();
}

Result<void> enter_object(Source& s, std::string_view expected) {
  auto f = s.next_value();
  if (!f) return std::unexpected(std::move(f.error()));
  if (f->kind != Found::Kind::map) return std::unexpected(s.invalid_type(*f, expected));
  return s.begin_object();
}

// Accepts any JSON value, as the member is itself a tree.
Result<json> Reader<json>::read(Source& s) { return s.take_tree(); }

void Emit<std::filesystem::path>::write(Writer& w, const std::filesystem::path& v) {
  const std::string& text = v.native();
  // A path on a POSIX system is a string of bytes that need not be UTF-8, while JSON text has to
  // be. The failure is noted on the writer, and the null still fills the place where a value is
  // due.
  if (!is_valid_utf8(text)) {
    w.fail("path contains invalid UTF-8 characters");
    w.null();
    return;
  }
  w.string(text);
}

// ---------------------------------------------------------------- enumerations

namespace {

// Returns the position in `names`, not the name, so the order of that list is what gives the
// result its meaning. The comparison is exact, including case.
Result<std::size_t> find_variant(Source& s, const std::string& name, const std::vector<std::string_view>& names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return std::unexpected(s.error(unknown_variant_text(name, names)));
}

// serde_json's enum reading from text: a string, or `{ "name": null }`.
Result<std::size_t> read_variant_text(TextSource& s, const std::vector<std::string_view>& names) {
  // Works on the lexer directly from here on, so it has to take a pending colon itself, as the
  // source's own methods do.
  if (auto r = s.colon(); !r) return std::unexpected(std::move(r.error()));
  auto& lx = s.lexer();
  if (!lx.skip_ws()) return std::unexpected(lx.peek_error(detail::eof_value));
  char c = lx.peek_char();
  if (c == '"') {
    auto f = s.next_value();
    if (!f) return std::unexpected(std::move(f.error()));
    return find_variant(s, f->s, names);
  }
  // Other kinds get a plain "expected value" in text. The tree branch of read_variant names what
  // it found instead: a 5 gives "invalid type: integer `5`, expected string or map".
  if (c != '{') return std::unexpected(lx.peek_error(detail::expected_value));
  // The map is opened by hand rather than with begin_object(), so first_ is not touched and only
  // the lexer's depth has to be balanced, by the leave() further down.
  if (!lx.enter()) return std::unexpected(lx.peek_error(detail::recursion_limit_exceeded));
  lx.eat();
  // The name is read as an ordinary string value. No colon is pending for it, which is why the
  // colon after it is checked by hand below.
  auto name = s.next_value();
  if (!name) return std::unexpected(std::move(name.error()));
  if (name->kind != Found::Kind::string) return std::unexpected(s.invalid_type(*name, "variant identifier"));
  auto index = find_variant(s, name->s, names);
  if (!index) return index;
  if (!lx.skip_ws()) return std::unexpected(lx.peek_error(detail::eof_object));
  if (lx.peek_char() != ':') return std::unexpected(lx.peek_error(detail::expected_colon));
  lx.eat();
  auto unit = s.next_value();
  if (!unit) return std::unexpected(std::move(unit.error()));
  if (unit->kind != Found::Kind::null) return std::unexpected(s.invalid_type(*unit, "unit"));
  lx.leave();
  // These two failures use error(), which places them after the last consumed byte, and not
  // peek_error(), which would place them on the next one.
  if (!lx.skip_ws()) return std::unexpected(lx.error(detail::eof_object));
  if (lx.peek_char() != '}') return std::unexpected(lx.error(detail::expected_value));
  lx.eat();
  return index;
}

}  // namespace

Result<std::size_t> read_variant(Source& s, const std::vector<std::string_view>& names) {
  // The two sources word and place their failures differently, so each has its own branch rather
  // than a shared path through Source.
  if (auto* text = dynamic_cast<TextSource*>(&s)) return read_variant_text(*text, names);
  auto* tree = dynamic_cast<TreeSource*>(&s);
  if (!tree || !tree->pending()) return std::unexpected(Error{"value is missing"});
  const json& v = *tree->pending();
  // Marked as read before it is examined. `v` stays usable because it refers to the tree and not
  // to pending_.
  tree->consume();
  if (v.is_string()) return find_variant(s, v.get_ref<const json::string_t&>(), names);
  if (v.is_object()) {
    // The map form has exactly one entry, as in `{"name": null}`; an empty map is refused here
    // too, which makes the begin() below dereferenceable.
    if (v.size() != 1) {
      Found map;
      map.kind = Found::Kind::map;
      return std::unexpected(s.invalid_value(map, "map with a single key"));
    }
    auto it = v.get_ref<const json::object_t&>().begin();
    auto index = find_variant(s, it->first, names);
    if (!index) return index;
    if (!it->second.is_null()) return std::unexpected(s.invalid_type(found_of(it->second), "unit"));
    return index;
  }
  return std::unexpected(s.invalid_type(found_of(v), "string or map"));
}

// ---------------------------------------------------------------- tagged records

Result<std::string> read_tagged(Source& s, std::string_view tag_name, std::string_view expected, json& rest) {
  // Takes the object as a whole, since the tag may stand anywhere among its members. With tag_name
  // "kind", `{"x":1,"kind":"a"}` returns "a" and leaves `{"x":1}` in `rest`.
  auto f = s.next_value();
  if (!f) return std::unexpected(std::move(f.error()));
  if (f->kind != Found::Kind::map) return std::unexpected(s.invalid_type(*f, expected));
  auto tree = s.take_tree();
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto& obj = *tree->get_ptr<json::object_t*>();
  auto it = obj.find(std::string(tag_name));
  // The object has been read to its end by now, so from text this failure and the next are placed
  // after the closing brace.
  if (it == obj.end()) return std::unexpected(s.error(missing_field_text(tag_name)));
  if (!it->second.is_string())
    return std::unexpected(s.error(invalid_type_text(found_of(it->second), "variant identifier")));
  // Copied out before erase() destroys the entry. The erase in turn has to come before the move,
  // because `obj` refers to the inside of `*tree`.
  std::string tag = it->second.get<std::string>();
  obj.erase(it);
  rest = std::move(*tree);
  return tag;
}

// ---------------------------------------------------------------- records

namespace detail {

// A field without a reader is a mistake in the record's specification and not in the input, so it
// ends the program instead of returning an error.
[[noreturn]] void no_reader(const RecordSpec& spec, const FieldSpec& field) {
  zv::core::fatal(cat({"json record ", spec.name, ": field `", field.key, "` has no reader"}));
}

// Fills the struct behind `obj` through the read function of each field. It accepts an object, or
// an array whose elements follow the declaration order of the fields. Fields are written as they
// are read, so after a failure `obj` may be partly filled.
Result<void> read_record(Source& s, const RecordSpec& spec, void* obj) {
  auto f = s.next_value();
  if (!f) return std::unexpected(std::move(f.error()));
  const std::size_t n = spec.fields.size();
  if (f->kind == Found::Kind::sequence) {
    if (auto r = s.begin_array(); !r) return r;
    for (std::size_t i = 0; i < n; ++i) {
      auto more = s.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) {
        // The array ended before field i. Only `defaulted` fields may be left out here, whereas
        // the object form insists only on `required` ones. With three fields of which the second
        // is defaulted, `[1]` passes over index 1 and reports an invalid length of 2.
        for (std::size_t j = i; j < n; ++j) {
          if (spec.fields[j].presence == Presence::defaulted) continue;
          // Closes the array first, so that from text the length failure is placed after the ']'.
          if (auto r = s.end_array(); !r) return r;
          return std::unexpected(
              s.invalid_length(j, cat({"struct ", spec.name, " with ", std::to_string(n), " elements"})));
        }
        break;
      }
      if (!spec.fields[i].read) no_reader(spec, spec.fields[i]);
      if (auto r = spec.fields[i].read(s, obj); !r) return r;
    }
    // Refuses elements beyond the last field.
    return s.end_array();
  }
  if (f->kind != Found::Kind::map) return std::unexpected(s.invalid_type(*f, cat({"struct ", spec.name})));
  if (auto r = s.begin_object(); !r) return r;
  InlineBits seen(n);  // which fields came
  for (;;) {
    auto key = s.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    // n stands for "no such field", as valid indexes end at n - 1.
    std::size_t index = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (spec.fields[i].key == **key) {
        index = i;
        break;
      }
    }
    if (index == n) {
      if (spec.unknown == Unknown::deny) {
        std::vector<std::string_view> known;
        for (const auto& field : spec.fields) known.push_back(field.key);
        // Returned before the value is touched, so from text the failure is placed at the key.
        return std::unexpected(s.error(unknown_field_text(**key, known)));
      }
      // The value of an ignored key still has to be well formed when it comes from text.
      if (auto r = s.skip_value(); !r) return r;
      continue;
    }
    // A repeated field is an error in a record, unlike in a tree, where the last value wins. It is
    // found before the second value is read, so the first one stays in `obj`.
    if (seen.test(index)) return std::unexpected(s.error(duplicate_field_text(**key)));
    seen.set(index, true);
    if (!spec.fields[index].read) no_reader(spec, spec.fields[index]);
    if (auto r = spec.fields[index].read(s, obj); !r) return r;
  }
  if (auto r = s.end_object(); !r) return r;
  for (std::size_t i = 0; i < n; ++i) {
    // Names the first missing field in declaration order. Absent fields that are not required are
    // left untouched, so they keep whatever `obj` held before the call.
    if (!seen.test(i) && spec.fields[i].presence == Presence::required)
      return std::unexpected(s.error(missing_field_text(spec.fields[i].key)));
  }
  return {};
}

void write_record(Writer& w, const RecordSpec& spec, const void* obj) {
  w.begin_object();
  for (const auto& field : spec.fields) {
    // Decided before the writer is looked at, so a field that is skipped for this object may lack
    // a writer. Without a skip function the field is written each time.
    if (field.skip && field.skip(obj)) continue;
    if (!field.write) zv::core::fatal(cat({"json record ", spec.name, ": field `", field.key, "` has no writer"}));
    w.key(field.key);
    field.write(w, obj);
  }
  w.end_object();
}

// Runs `fn` on a fresh source over the text and hands it `ctx` unchanged. finish() comes only
// after success, so an error from `fn` takes precedence over one about trailing characters.
Result<void> read_text(std::string_view text, Result<void> (*fn)(Source&, void*), void* ctx) {
  TextSource s{text};
  if (auto r = fn(s, ctx); !r) return r;
  return s.finish();
}

Result<void> read_tree(const json& value, Result<void> (*fn)(Source&, void*), void* ctx) {
  // Needs no finish(), as nothing can follow the root of a tree.
  TreeSource s{value};
  return fn(s, ctx);
}

Result<json> text_to_tree(Result<std::string> text) {
  // An error met while the text was made is passed on; otherwise the text goes through the strict
  // parser, so its errors can come back from here as well.
  if (!text) return std::unexpected(std::move(text.error()));
  return parse(*text);
}

}  // namespace detail

}  // namespace zv::core::json
