#pragma once
// JSON text from outside the program made safe to print for a person, beside terminal_text.hpp.

#include <string>
#include <string_view>

namespace zv::core {

// JSON text, as the JSON writer writes it, made safe to print for a person: each character
// that escape_controls escapes and the writer keeps (DEL, the C1 controls, the bidirectional
// controls) becomes its JSON escape ("\u007f", "\u009b", "\u202e"), so the text still reads
// as the same value. Outside its strings JSON text has none of them.
std::string terminal_json(std::string_view json_text);

}  // namespace zv::core
