#pragma once
// The printer of the QUERY_DUMMY reply.
#include <string>

namespace zv::protocol::jc2 {
struct Jc2Dummy;
}

namespace zv::cli::commands::printers {
// "JC2 dummy: level={}".
std::string jc2_dummy_line(const zv::protocol::jc2::Jc2Dummy& d);
}  // namespace zv::cli::commands::printers
