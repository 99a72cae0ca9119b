// The strict value-tree parser: recursive descent straight into nlohmann::json,
// with serde_json's failure texts and places.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/lexer.hpp"

namespace zv::core::json {

using nlohmann::json;

namespace detail {

namespace {

// Keeps the kind that the lexer chose. The digits in long_integer are dropped, so an integer
// beyond 64 bits is a plain floating-point value in the tree.
bool set_number(Lexer& lx, json& out, Error& err) {
  Number n;
  if (!lx.number(n, err)) return false;
  switch (n.kind) {
    case Number::Kind::unsigned_integer: out = n.u; break;
    case Number::Kind::signed_integer: out = n.i; break;
    case Number::Kind::floating: out = n.f; break;
  }
  return true;
}

// Reads an object key, from its opening quote (the next character) through the
// colon that follows it.
bool read_key(Lexer& lx, std::string& key, Error& err) {
  lx.eat();  // '"'
  if (!lx.string(key, err)) return false;
  if (!lx.skip_ws()) {
    err = lx.peek_error(eof_object);
    return false;
  }
  if (lx.peek_char() != ':') {
    err = lx.peek_error(expected_colon);
    return false;
  }
  lx.eat();
  return true;
}

// Starts just after the '['. `first` separates the opening state, where an element needs no comma,
// from the later ones.
bool parse_array(Lexer& lx, json& out, Error& err) {
  out = json::array();
  auto& arr = *out.get_ptr<json::array_t*>();
  bool first = true;
  for (;;) {
    if (!lx.skip_ws()) {
      err = lx.peek_error(eof_list);
      return false;
    }
    char c = lx.peek_char();
    if (c == ']') break;
    if (c == ',' && !first) {
      lx.eat();
      if (!lx.skip_ws()) {
        err = lx.peek_error(eof_value);
        return false;
      }
      if (lx.peek_char() == ']') {
        err = lx.peek_error(trailing_comma);
        return false;
      }
    } else if (first) {
      // Nothing is consumed for the first element, so the comma in `[,1]` is left for parse_value,
      // which refuses it as an expected value.
      first = false;
    } else {
      err = lx.peek_error(expected_list_comma);
      return false;
    }
    // The element is parsed in its final slot. The reference from back() holds because this array
    // grows again only after the nested call has returned.
    arr.emplace_back();
    if (!parse_value(lx, arr.back(), err)) return false;
  }
  lx.eat();  // ']'
  return true;
}

bool parse_object(Lexer& lx, json& out, Error& err) {
  out = json::object();
  auto& obj = *out.get_ptr<json::object_t*>();
  bool first = true;
  std::string key;
  for (;;) {
    if (!lx.skip_ws()) {
      err = lx.peek_error(eof_object);
      return false;
    }
    char c = lx.peek_char();
    if (c == '}') break;
    if (c == ',' && !first) {
      lx.eat();
      if (!lx.skip_ws()) {
        err = lx.peek_error(eof_value);
        return false;
      }
      c = lx.peek_char();
    } else if (first) {
      first = false;
    } else {
      err = lx.peek_error(expected_object_comma);
      return false;
    }
    // A '}' can reach this test only after a comma, as in `{"a":1,}`, since a plain closing brace
    // has already left the loop.
    if (c != '"') {
      err = lx.peek_error(c == '}' ? trailing_comma : key_must_be_string);
      return false;
    }
    if (!read_key(lx, key, err)) return false;
    // A key written twice keeps its last value.
    auto [it, inserted] = obj.try_emplace(key);
    // try_emplace leaves an existing entry alone, and parse_value then overwrites it:
    // `{"a":1,"a":2}` ends with 2.
    if (!parse_value(lx, it->second, err)) return false;
  }
  lx.eat();  // '}'
  return true;
}

}  // namespace

// Chooses the reader by the first byte. Each branch that succeeds assigns `out`, so callers may
// pass a slot that still holds an older value.
bool parse_value(Lexer& lx, json& out, Error& err) {
  if (!lx.skip_ws()) {
    err = lx.peek_error(eof_value);
    return false;
  }
  switch (lx.peek_char()) {
    case 'n':
      lx.eat();
      if (!lx.ident("ull", err)) return false;
      out = nullptr;
      return true;
    case 't':
      lx.eat();
      if (!lx.ident("rue", err)) return false;
      out = true;
      return true;
    case 'f':
      lx.eat();
      if (!lx.ident("alse", err)) return false;
      out = false;
      return true;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return set_number(lx, out, err);
    case '"': {
      lx.eat();
      // Becomes a string first, so that the lexer decodes straight into the tree's own storage.
      out = json::string_t();
      return lx.string(*out.get_ptr<json::string_t*>(), err);
    }
    case '[': {
      // parse_array and parse_object call back into this function, so the depth count is what
      // bounds the recursion. It is checked before the bracket is eaten, which places the failure
      // on the bracket, and leave() runs whether or not the contents parsed.
      if (!lx.enter()) {
        err = lx.peek_error(recursion_limit_exceeded);
        return false;
      }
      lx.eat();
      bool ok = parse_array(lx, out, err);
      lx.leave();
      return ok;
    }
    case '{': {
      if (!lx.enter()) {
        err = lx.peek_error(recursion_limit_exceeded);
        return false;
      }
      lx.eat();
      bool ok = parse_object(lx, out, err);
      lx.leave();
      return ok;
    }
    default:
      err = lx.peek_error(expected_value);
      return false;
  }
}

// Each turn of the outer loop reads one scalar or opening bracket, then the inner loop takes
// closings and at most one comma up to the next value. In `[1,{"a":2}]` the stack grows to '[',
// '{' and is emptied by the two closings after 2, which ends the call.
bool skip_value(Lexer& lx, Error& err) {
  std::vector<char> stack;  // enclosing containers
  std::string scratch;
  for (;;) {
    if (!lx.skip_ws()) {
      err = lx.peek_error(eof_value);
      return false;
    }
    char c = lx.peek_char();
    bool opened = false;
    switch (c) {
      case 'n': lx.eat(); if (!lx.ident("ull", err)) return false; break;
      case 't': lx.eat(); if (!lx.ident("rue", err)) return false; break;
      case 'f': lx.eat(); if (!lx.ident("alse", err)) return false; break;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        Number n;
        if (!lx.number(n, err)) return false;
        break;
      }
      case '"':
        lx.eat();
        // Dropped strings are still decoded, so bad escapes and malformed UTF-8 fail here too.
        if (!lx.string(scratch, err)) return false;
        break;
      case '[':
      case '{':
        lx.eat();
        stack.push_back(c);
        opened = true;
        break;
      default:
        err = lx.peek_error(expected_value);
        return false;
    }
    if (stack.empty()) return true;
    // After a value (or an opening bracket): a separator, or closings.
    bool accept_comma = !opened;
    // Right after an opening bracket no comma is accepted: `[,` leaves this loop and fails in the
    // next turn as an expected value.
    for (;;) {
      if (!lx.skip_ws()) {
        err = lx.peek_error(stack.back() == '[' ? eof_list : eof_object);
        return false;
      }
      char d = lx.peek_char();
      char frame = stack.back();
      if (d == ',' && accept_comma) {
        lx.eat();
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        lx.eat();
        stack.pop_back();
        if (stack.empty()) return true;
        // A closed container is a finished value of the one around it, so a comma may follow.
        accept_comma = true;
        continue;
      }
      if (accept_comma) {
        err = lx.peek_error(frame == '[' ? expected_list_comma : expected_object_comma);
        return false;
      }
      break;
    }
    // In an object the key and its colon are read here, so the outer loop starts at a value in
    // both kinds of container.
    if (stack.back() == '{') {
      if (!lx.skip_ws()) {
        err = lx.peek_error(eof_value);
        return false;
      }
      if (lx.peek_char() != '"') {
        err = lx.peek_error(key_must_be_string);
        return false;
      }
      if (!read_key(lx, scratch, err)) return false;
    }
  }
}

}  // namespace detail

std::string Error::message() const {
  // Lines count from 1, so 0 marks an error that has no place in a text.
  if (line == 0) return text;
  std::string out = text;
  out.append(" at line ").append(std::to_string(line)).append(" column ").append(std::to_string(column));
  return out;
}

Result<json> parse(std::string_view text) {
  detail::Lexer lx{text};
  json out;
  Error err;
  if (!detail::parse_value(lx, out, err)) return std::unexpected(std::move(err));
  // One value has to be the whole text; only whitespace may follow it.
  if (lx.skip_ws()) return std::unexpected(lx.peek_error(detail::trailing_characters));
  return out;
}

Result<json> parse(std::span<const std::uint8_t> bytes) {
  return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace zv::core::json
