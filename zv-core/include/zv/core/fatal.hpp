#pragma once

#include <string_view>

namespace zv::core {

// Ends the program after a broken internal invariant: prints the message to
// stderr and aborts. Never for bad input; that is an error value.
[[noreturn]] void fatal(std::string_view message);

}  // namespace zv::core
