// Conversions of program values into value trees, and the shallow merge.

#include <cmath>

#include <nlohmann/json.hpp>
#include <zv/core/json_value.hpp>

#include "json/lexer.hpp"

namespace zv::core::json {

using nlohmann::json;

// Only the top level is merged: an entry of patch replaces the whole entry of the same name, so
// {"a":{"x":1}} patched with {"a":{"y":2}} gives {"a":{"y":2}}. A null in patch is stored, not
// taken as a removal, and base comes back unchanged if either side is not an object.
json merge_object_into(json base, const json& patch) {
  if (!base.is_object() || !patch.is_object()) return base;
  auto& dst = *base.get_ptr<json::object_t*>();
  for (const auto& [k, v] : patch.get_ref<const json::object_t&>()) dst.insert_or_assign(k, v);
  return base;
}

json optional_text_value(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

Result<json> path_value(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // Refused here because append_quoted would swap the bad bytes for U+FFFD, and the text would
  // then name a different path.
  if (!is_valid_utf8(text)) return std::unexpected(Error{"path contains invalid UTF-8 characters"});
  return json(text);
}

json float_value(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

// Widening keeps the value but not the short digits: 0.1f is written from the tree as
// 0.10000000149011612.
json float_value(float v) { return float_value(static_cast<double>(v)); }

json byte_array_value(std::span<const std::uint8_t> bytes) {
  json out = json::array();
  for (auto b : bytes) out.push_back(static_cast<std::uint64_t>(b));
  return out;
}

json i16x3_value(const std::array<std::int16_t, 3>& v) {
  json out = json::array();
  for (auto x : v) {
    // Non-negative numbers are stored unsigned, the same kind nlohmann's parser gives them.
    if (x < 0) out.push_back(static_cast<std::int64_t>(x));
    else out.push_back(static_cast<std::uint64_t>(x));
  }
  return out;
}

json vec3_value(float x, float y, float z) {
  return json::array({float_value(x), float_value(y), float_value(z)});
}

std::string hex_text(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p != end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    // Zero means no well-formed sequence starts at p.
    std::size_t n = detail::utf8_sequence(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

}  // namespace zv::core::json
