#include <zv/cli/jc2/words.hpp>

#include <initializer_list>

#include <fmt/format.h>

#include <zv/core/number.hpp>

namespace zv::cli::commands::jc2 {
namespace {

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (w == word) return true;
  return false;
}

// Hexadecimal digits with an optional leading "+", at most 32 bits.
std::expected<std::uint32_t, core::ParseIntError> parse_hex_u32(std::string_view text) {
  if (text.empty()) return std::unexpected(core::ParseIntError::empty);
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) return std::unexpected(core::ParseIntError::invalid_digit);
  }
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned d = 0;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::unexpected(core::ParseIntError::invalid_digit);
    value = value * 16 + d;
    if (value > 0xFFFFFFFFull) return std::unexpected(core::ParseIntError::pos_overflow);
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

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

WordResult<std::uint8_t> parse_u8_option(std::string_view text, std::string_view name) {
  auto n = core::parse_int<std::uint8_t>(text);
  if (!n) return std::unexpected(fmt::format("invalid {} '{}': {}", name, text, core::message(n.error())));
  return *n;
}

WordResult<std::uint32_t> parse_mask(std::string_view text) {
  std::expected<std::uint32_t, core::ParseIntError> n;
  if (text.starts_with("0x") || text.starts_with("0X"))
    n = parse_hex_u32(text.substr(2));
  else
    n = core::parse_int<std::uint32_t>(text);
  if (!n) return std::unexpected(fmt::format("invalid mask '{}': {}", text, core::message(n.error())));
  return *n;
}

WordResult<std::uint8_t> parse_imu_priority(std::string_view text) {
  const auto w = normalise_word(text);
  if (w == "right") return std::uint8_t{0};
  if (w == "left") return std::uint8_t{1};
  if (is_one_of(w, {"first-active", "first_active", "first"})) return std::uint8_t{2};
  if (is_one_of(w, {"none", "off"})) return std::uint8_t{3};
  return std::unexpected(fmt::format("invalid IMU priority '{}'. Use right, left, first-active, or none.", w));
}

WordResult<bool> parse_enable_switch(std::string_view text, std::string_view name, bool accept_yes_no) {
  const auto w = normalise_word(text);
  if (is_one_of(w, {"1", "on", "true", "enable", "enabled"}) || (accept_yes_no && w == "yes")) return true;
  if (is_one_of(w, {"0", "off", "false", "disable", "disabled"}) || (accept_yes_no && w == "no")) return false;
  return std::unexpected(fmt::format("invalid {} value '{}'. Use on or off.", name, w));
}

}  // namespace zv::cli::commands::jc2
