#pragma once

#include <string>

namespace zv::perception::json {

// Appends the shortest decimal text that reads back as `v`, laid out as JSON
// writers of record do: a fraction or exponent is always there ("1.0",
// "0.25", "1e16", "1.5e-7"). Non-finite values are appended as "null".
void append_f64(std::string& out, double v);

// Appends `s` as a JSON string literal with the standard escapes.
void append_json_string(std::string& out, std::string_view s);

}  // namespace zv::perception::json
