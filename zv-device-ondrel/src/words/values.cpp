#include <zv/device_ondrel/words/values.hpp>

#include <fmt/format.h>

#include <zv/core/text.hpp>

namespace zv::device_ondrel::words {

WordResult<std::uint8_t> parse_jc2_side(std::string_view text) {
  const auto w = core::to_ascii_lowercase(text);
  if (w == "left") return side_left;
  if (w == "right") return side_right;
  if (w == "both") return side_both;
  return std::unexpected(fmt::format("unknown JC2 side: {} (use left|right|both)", w));
}

std::string_view side_name(std::uint8_t side) {
  switch (side) {
    case side_left:
      return "left";
    case side_right:
      return "right";
    default:
      return "both";
  }
}

std::uint8_t activate_side_param(std::uint8_t side) {
  switch (side) {
    case side_left:
      return 1;
    case side_right:
      return 2;
    default:
      return 0;
  }
}

WordResult<std::uint8_t> parse_rumble_effect(std::string_view text) {
  const auto w = core::to_ascii_lowercase(text);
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

std::optional<bool> link_switch(std::string_view w, bool enable_words) {
  if (w == "1" || w == "on" || w == "yes" || w == "true" || (enable_words && w == "enable")) return true;
  if (w == "0" || w == "off" || w == "no" || w == "false" || (enable_words && w == "disable")) return false;
  return std::nullopt;
}

}  // namespace zv::device_ondrel::words
