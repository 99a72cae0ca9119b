#pragma once
// CBOR values (decoded SMP response bodies) as JSON value trees.
//
// Header-only on purpose: it joins the JSON and CBOR areas, and only the few
// callers that print SMP responses pay for both headers. Link zv_core.

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>
#include <zv/core/cbor.hpp>
#include <zv/core/json.hpp>

namespace zv::core::json {

namespace cbor_detail {

// Diagnostic text of a key that is neither text nor integer: the kind name,
// then the content in parentheses ("Bool(true)", "Float(1.5)"), or the bare
// kind name for Null and Undefined.
inline void append_diagnostic(std::string& out, const zv::core::cbor::CborValue& v) {
  namespace c = zv::core::cbor;
  out.append(c::kind_name(v));
  const auto& s = v.storage();
  if (std::holds_alternative<c::CborNull>(s) || std::holds_alternative<c::CborUndefined>(s)) return;
  out.push_back('(');
  if (auto* b = std::get_if<bool>(&s)) {
    out.append(*b ? "true" : "false");
  } else if (auto* i = std::get_if<c::CborInteger>(&s)) {
    out.append(i->to_string());
  } else if (auto* f = std::get_if<c::CborFloat>(&s)) {
    if (std::isfinite(f->value)) out.append(format_f64(f->value));
    else out.append(std::isnan(f->value) ? "NaN" : (f->value < 0 ? "-inf" : "inf"));
  } else if (auto* sv = std::get_if<c::CborSimple>(&s)) {
    out.append(std::to_string(sv->value));
  } else if (auto* t = std::get_if<std::string>(&s)) {
    append_quoted(out, *t);
  } else if (auto* by = std::get_if<c::CborBytes>(&s)) {
    out.push_back('[');
    for (std::size_t k = 0; k < by->size(); ++k) {
      if (k) out.append(", ");
      out.append(std::to_string((*by)[k]));
    }
    out.push_back(']');
  } else if (auto* a = std::get_if<c::CborArray>(&s)) {
    out.push_back('[');
    for (std::size_t k = 0; k < a->size(); ++k) {
      if (k) out.append(", ");
      append_diagnostic(out, (*a)[k]);
    }
    out.push_back(']');
  } else if (auto* m = std::get_if<c::CborMap>(&s)) {
    out.push_back('{');
    for (std::size_t k = 0; k < m->size(); ++k) {
      if (k) out.append(", ");
      append_diagnostic(out, (*m)[k].first);
      out.append(": ");
      append_diagnostic(out, (*m)[k].second);
    }
    out.push_back('}');
  } else if (auto* tg = std::get_if<c::CborTagged>(&s)) {
    out.append(std::to_string(tg->tag()));
    out.append(", ");
    append_diagnostic(out, tg->content());
  }
  out.push_back(')');
}

inline std::string diagnostic(const zv::core::cbor::CborValue& v) {
  std::string out;
  append_diagnostic(out, v);
  return out;
}

}  // namespace cbor_detail

// One CBOR value as JSON: integers in the i64 range as numbers (unsigned when
// not negative), others as their decimal text; byte strings as lowercase hex
// text; floats as numbers, null when not finite; text, booleans and arrays as
// themselves; maps as objects (see cbor_map_to_json); null, undefined, other
// simple values and tagged values (tag and content dropped) as null.
inline nlohmann::json cbor_value_to_json(const zv::core::cbor::CborValue& v);

// A CBOR map as a JSON object. Keys: text unchanged, integers as decimal text,
// anything else as its diagnostic text. Entries are taken in the map's order,
// so a later entry whose key text equals an earlier one replaces it.
inline nlohmann::json cbor_map_to_json(const zv::core::cbor::CborMap& map) {
  namespace c = zv::core::cbor;
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [key, value] : map) {
    std::string name;
    if (auto* t = key.get_if<std::string>()) name = *t;
    else if (auto* i = key.get_if<c::CborInteger>()) name = i->to_string();
    else name = cbor_detail::diagnostic(key);
    out[name] = cbor_value_to_json(value);
  }
  return out;
}

inline nlohmann::json cbor_value_to_json(const zv::core::cbor::CborValue& v) {
  namespace c = zv::core::cbor;
  const auto& s = v.storage();
  if (auto* i = std::get_if<c::CborInteger>(&s)) {
    if (auto x = i->to_i64()) {
      if (*x >= 0) return nlohmann::json(static_cast<std::uint64_t>(*x));
      return nlohmann::json(*x);
    }
    return nlohmann::json(i->to_string());
  }
  if (auto* b = std::get_if<c::CborBytes>(&s)) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(b->size() * 2);
    for (auto byte : *b) {
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0xF]);
    }
    return nlohmann::json(std::move(out));
  }
  if (auto* f = std::get_if<c::CborFloat>(&s)) {
    if (!std::isfinite(f->value)) return nullptr;
    return nlohmann::json(f->value);
  }
  if (auto* t = std::get_if<std::string>(&s)) return nlohmann::json(*t);
  if (auto* b = std::get_if<bool>(&s)) return nlohmann::json(*b);
  if (auto* a = std::get_if<c::CborArray>(&s)) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : *a) out.push_back(cbor_value_to_json(e));
    return out;
  }
  if (auto* m = std::get_if<c::CborMap>(&s)) return cbor_map_to_json(*m);
  return nullptr;
}

}  // namespace zv::core::json
