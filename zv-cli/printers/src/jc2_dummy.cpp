#include <zv/cli/printers/jc2_dummy.hpp>

#include <fmt/format.h>

#include <zv/protocol/jc2.hpp>

namespace zv::cli::commands::printers {
std::string jc2_dummy_line(const zv::protocol::jc2::Jc2Dummy& d) { return fmt::format("JC2 dummy: level={}", d.level); }
}  // namespace zv::cli::commands::printers
