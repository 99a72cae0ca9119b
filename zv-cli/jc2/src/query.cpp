#include <zv/cli/jc2/query.hpp>

#include <fmt/format.h>

namespace zv::cli::commands::jc2 {

std::string request_name(std::uint8_t sub) {
  auto name = protocol::jc2::sub_command_name(sub);
  return name ? std::string(*name) : fmt::format("0x{:02x}", sub);
}

}  // namespace zv::cli::commands::jc2
