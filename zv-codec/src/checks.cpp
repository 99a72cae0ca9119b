/*
 * Looks up members of JSON objects and reports those whose type or range does not fit, as text
 * lines appended to the caller's fault list. The checks share one course: member() finds the
 * value, a fitting one passes silently, and join_path() puts the dotted path in front of the
 * complaint. A fault does not stop the caller, so one walk can gather many of them.
 */
#include "checks.hpp"

#include <cmath>
#include <limits>

#include <zv/codec/actionset.hpp>
#include <zv/codec/json_text.hpp>

namespace zv::codec::actionset::detail {

using nlohmann::json;

// Null means the key is absent or the value is no object; a member holding JSON null gives a
// non-null pointer. The pointer aims into the object, so do not keep it across a change to that
// object.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

void set_member(json& target, std::string_view key, json value) {
  if (!target.is_object()) target = json::object();
  target[std::string(key)] = std::move(value);
}

IntegerTest integer_test(const json& number) {
  double v = number.get<double>();
  std::int64_t n = 0;
  // NaN is rejected in the end: n is 0, but the difference below is NaN and fails the comparison.
  // An infinity saturates and leaves an infinite difference, which fails too.
  if (std::isnan(v)) {
    n = 0;
  } else if (v >= 9223372036854775808.0) {
    // Saturating matters because casting a double outside the int64 range is undefined behaviour.
    n = std::numeric_limits<std::int64_t>::max();
  } else if (v <= -9223372036854775808.0) {
    n = std::numeric_limits<std::int64_t>::min();
  } else {
    n = static_cast<std::int64_t>(v);
  }
  // 7.0 gives n = 7 and passes; 3.5 gives 3, is off by 0.5 and fails. 0.9999999999999999 truncates
  // to 0 and fails, however close it is to 1.
  return {std::fabs(static_cast<double>(n) - v) <= 0x1p-52, n};
}

std::string join_path(std::string_view path, std::string_view key) {
  std::string out(path);
  out.push_back('.');
  out.append(key);
  return out;
}

std::string index_path(std::string_view path, std::string_view key, std::size_t index) {
  return join_path(path, key) + "[" + std::to_string(index) + "]";
}

void require_string_member(const json& object, std::string_view path, std::string_view key,
                           Faults& faults) {
  const json* v = member(object, key);
  if (v == nullptr) {
    // An absent member reads "undefined", while a present JSON null is reported by type_name() as
    // "null".
    faults.push_back(join_path(path, key) + ": must be a string (got undefined)");
  } else if (!v->is_string()) {
    faults.push_back(join_path(path, key) + ": must be a string (got " +
                     std::string(json_text::type_name(*v)) + ")");
  }
}

void require_bool_member(const json& object, std::string_view path, std::string_view key,
                         Faults& faults) {
  const json* v = member(object, key);
  if (v == nullptr) {
    faults.push_back(join_path(path, key) + ": must be a boolean (got undefined)");
  } else if (!v->is_boolean()) {
    faults.push_back(join_path(path, key) + ": must be a boolean (got " +
                     std::string(json_text::type_name(*v)) + ")");
  }
}

void check_optional_bool_member(const json& object, std::string_view path, std::string_view key,
                                Faults& faults) {
  const json* v = member(object, key);
  if (v != nullptr && !v->is_boolean()) {
    faults.push_back(join_path(path, key) + ": must be a boolean (got " +
                     std::string(json_text::type_name(*v)) + ")");
  }
}

void check_number_or_null_member(const json& object, std::string_view path, std::string_view key,
                                 Faults& faults) {
  const json* v = member(object, key);
  if (v != nullptr && !v->is_number() && !v->is_null()) {
    faults.push_back(join_path(path, key) + ": must be a number or null (got " +
                     std::string(json_text::type_name(*v)) + ")");
  }
}

// The member is required here, so a caller with an optional one has to test for its presence
// first. Both bounds are inclusive.
void check_integer_member(const json& object, std::string_view path, std::string_view key,
                          std::int64_t min, std::int64_t max, Faults& faults) {
  const json* v = member(object, key);
  std::string got;
  if (v == nullptr) {
    got = "None";
  } else if (v->is_number()) {
    auto t = integer_test(*v);
    // The number's value decides, not its stored type: with bounds 0 to 3, a float 2.0 passes and
    // 2.5 does not.
    if (t.integral && min <= t.n && t.n <= max) return;
    got = json_text::display_number(*v);
  } else {
    got = json_text::optional_debug_form(v);
  }
  faults.push_back(join_path(path, key) + ": must be an integer between " + std::to_string(min) +
                   " and " + std::to_string(max) + " (got " + got + ")");
}

void check_press_type_member(const json& object, std::string_view path, std::string_view key,
                             Faults& faults) {
  const json* v = member(object, key);
  constexpr std::string_view prefix =
      ": must be one of \"click\"|\"press\"|\"repeated\"|\"duration\" (got ";
  if (v != nullptr && v->is_string()) {
    const auto& text = v->get_ref<const std::string&>();
    if (is_full_press_type(text)) return;
    // The text goes between the quotes as it is, without escaping.
    faults.push_back(join_path(path, key) + std::string(prefix) + "\"" + text + "\")");
  } else {
    faults.push_back(join_path(path, key) + std::string(prefix) +
                     json_text::optional_debug_form(v) + ")");
  }
}

}  // namespace zv::codec::actionset::detail
