#include <zv/cli/jc2/words.hpp>

#include <fmt/format.h>

namespace zv::cli::commands::jc2 {

WordResult<std::uint8_t> parse_jc2_side(std::string_view text) {
  const auto w = normalise_word(text);
  if (w == "left") return std::uint8_t{0};
  if (w == "right") return std::uint8_t{1};
  if (w == "both") return std::uint8_t{0xFF};
  return std::unexpected(fmt::format("unknown JC2 side: {} (use left|right|both)", w));
}

WordResult<std::uint8_t> parse_rumble_effect(std::string_view text) {
  const auto w = normalise_word(text);
  if (w == "stop") return std::uint8_t{0};
  if (w == "long") return std::uint8_t{1};
  if (w == "short") return std::uint8_t{3};
  return std::unexpected(fmt::format("unknown JC2 rumble effect: {} (use short|long|stop)", w));
}

std::string_view rumble_effect_name(std::uint8_t code) {
  switch (code) {
    case 0:
      return "stop";
    case 1:
      return "long";
    case 3:
      return "short";
    default:
      return "unknown";
  }
}

std::string mapping_cache_name(const std::optional<std::string>& device_id) {
  return device_id ? *device_id : std::string("default");
}

}  // namespace zv::cli::commands::jc2
