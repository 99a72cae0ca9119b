#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <zv/codec/error.hpp>

// How the codec reads and writes JSON values: compact text with sorted keys,
// the number kinds of the reader, and the debug and display forms that the
// validation messages quote.
namespace zv::codec::json_text {

// Exactly one JSON value; a fault is `Json` with the reader's message and its
// position. "-0" reads as a double, a repeated key keeps its last value.
CodecResult<nlohmann::json> parse(std::string_view text);

// Compact text: no whitespace, members in ascending byte order of their keys.
std::string write_compact(const nlohmann::json& value);
void write_compact_to(std::string& out, const nlohmann::json& value);

// A double as JSON text: shortest round-trip digits, plain between 1e-5 and
// 1e15 ("100.0", "0.05"), else "1e+16", "1.5e-7"; non-finite values as null.
std::string format_double(double value);

// A number converted to double in plain decimal without exponent, and without
// a fraction when integral: 300, -2, 1.5, 0.25. Non-numbers give "".
std::string display_number(const nlohmann::json& value);

// "Null", "Bool(true)", "Number(5)", "String(\"a\")", "Array [...]", "Object {...}".
std::string debug_form(const nlohmann::json& value);
// "None" for an absent value, else "Some(" debug form ")".
std::string optional_debug_form(const nlohmann::json* value);

// "null", "boolean", "number", "string", "array" or "object".
std::string_view type_name(const nlohmann::json& value);

// The number kinds. A non-negative integer is held unsigned and a negative one
// signed; these read either representation.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value);
// Any integer, its 64-bit pattern taken as signed (so 2^63 and above read negative).
std::optional<std::int64_t> integer_as_signed(const nlohmann::json& value);
// An integer that fits the signed 64-bit range by value.
std::optional<std::int64_t> integer_in_i64(const nlohmann::json& value);

// An integer value in the canonical kind: unsigned when not negative.
nlohmann::json make_int(std::int64_t value);

}  // namespace zv::codec::json_text
