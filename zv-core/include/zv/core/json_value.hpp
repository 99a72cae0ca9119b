#pragma once
// Helpers that turn program values into JSON value trees, and the shallow merge
// of two objects. Value trees keep object keys in ascending byte order, so a
// printed tree lists its keys sorted whatever order they were inserted in.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>
#include <zv/core/json.hpp>

namespace zv::core::json {

// Shallow merge: when both are objects, every member of `patch` (in key order)
// replaces or adds the member of `base` with that key, without recursing into
// nested objects. Otherwise `base` is returned unchanged.
nlohmann::json merge_object_into(nlohmann::json base, const nlohmann::json& patch);

// The text, or null when absent.
nlohmann::json optional_text_value(const std::optional<std::string>& text);

// The path's text. A path that is not valid UTF-8 fails with
// "path contains invalid UTF-8 characters".
Result<nlohmann::json> path_value(const std::filesystem::path& path);

// A number when finite, null for NaN and infinities.
nlohmann::json float_value(double v);
// f32 widened to f64 (as the value tree holds it); null when not finite.
nlohmann::json float_value(float v);

// Fixed byte arrays (colour triples, four-byte table members): numbers 0..255.
nlohmann::json byte_array_value(std::span<const std::uint8_t> bytes);
// Three signed 16-bit values as three signed numbers.
nlohmann::json i16x3_value(const std::array<std::int16_t, 3>& v);
// A three-axis vector as [x, y, z], each null when not finite.
nlohmann::json vec3_value(float x, float y, float z);

// Lowercase hexadecimal, two digits per byte, no separators ("0aff").
std::string hex_text(std::span<const std::uint8_t> bytes);

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

}  // namespace zv::core::json
