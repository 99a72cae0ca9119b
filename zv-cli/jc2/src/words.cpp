#include <zv/cli/jc2/words.hpp>

#include <fmt/format.h>

#include <zv/core/number.hpp>

namespace zv::cli::commands::jc2 {

std::string mapping_cache_name(const std::optional<std::string>& device_id) {
  return device_id ? *device_id : std::string("default");
}

WordResult<std::uint8_t> parse_u8_option(std::string_view text, std::string_view name) {
  auto n = core::parse_int<std::uint8_t>(text);
  if (!n) return std::unexpected(fmt::format("invalid {} '{}': {}", name, text, core::message(n.error())));
  return *n;
}

}  // namespace zv::cli::commands::jc2
