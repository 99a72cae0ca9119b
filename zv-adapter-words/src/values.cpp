#include <zv/adapter_words/values.hpp>

#include <array>
#include <initializer_list>

#include <fmt/format.h>

#include <zv/core/number.hpp>
#include <zv/core/text.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::adapter_words {
namespace {

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (w == word) return true;
  return false;
}

template <class T>
WordResult<T> parse_number(std::string_view text) {
  auto n = core::parse_int<T>(text);
  if (!n) return std::unexpected(std::string(core::message(n.error())));
  return *n;
}

}  // namespace

// --- What every value word stands on --------------------------------------------------------

std::string normalise_word(std::string_view text, bool dashes) {
  std::string w = core::to_ascii_lowercase(text);
  if (dashes)
    for (char& c : w)
      if (c == '_') c = '-';
  return w;
}

WordResult<std::int16_t> parse_i16(std::string_view text) { return parse_number<std::int16_t>(text); }
WordResult<std::uint8_t> parse_u8(std::string_view text) { return parse_number<std::uint8_t>(text); }
WordResult<std::uint16_t> parse_u16(std::string_view text) { return parse_number<std::uint16_t>(text); }

namespace {

template <class T>
WordResult<T> option_number(std::string_view text, std::string_view what) {
  auto n = parse_number<T>(text);
  if (!n) return std::unexpected(fmt::format("invalid {} '{}': {}", what, text, n.error()));
  return *n;
}

}  // namespace

WordResult<std::uint8_t> parse_u8_option(std::string_view text, std::string_view what) {
  return option_number<std::uint8_t>(text, what);
}
WordResult<std::int16_t> parse_i16_option(std::string_view text, std::string_view what) {
  return option_number<std::int16_t>(text, what);
}

WordResult<bool> parse_switch(std::string_view label, std::string_view text) {
  const auto w = normalise_word(text);
  if (is_one_of(w, {"1", "on", "yes", "true", "enable", "enabled"})) return true;
  if (is_one_of(w, {"0", "no", "off", "false", "disable", "disabled"})) return false;
  return std::unexpected(fmt::format("unknown {} value '{}' (use on or off)", label, w));
}

std::string setter_message(const protocol::jc2::Jc2ProtocolError& e) { return e.text.empty() ? e.message() : e.text; }

// --- IMU settings ----------------------------------------------------------------------------

namespace {

constexpr std::array<std::int16_t, 5> aim_scales{2000, 2500, 3000, 3500, 4000};

std::string aim_level_range_message() {
  return fmt::format("sensitivity must be in the range {}..{} (default level {} maps to scale 3000)", 1, 5, 3);
}

}  // namespace

WordResult<std::uint8_t> parse_imu_aim_mode(std::string_view text) {
  const auto w = normalise_word(text, true);
  if (is_one_of(w, {"hold", "press", "pressed"})) return std::uint8_t{0};
  if (is_one_of(w, {"toggle", "switch"})) return std::uint8_t{1};
  return std::unexpected(fmt::format("unknown IMU aim mode '{}' (use hold or toggle)", w));
}

WordResult<std::uint8_t> parse_imu_aim_side(std::string_view text) {
  const auto w = normalise_word(text, true);
  if (is_one_of(w, {"r", "right"})) return std::uint8_t{0};
  if (is_one_of(w, {"l", "left"})) return std::uint8_t{1};
  if (is_one_of(w, {"auto", "first", "first-active"})) return std::uint8_t{2};
  return std::unexpected(fmt::format("unknown IMU aim side '{}' (use right, left, or first-active)", w));
}

WordResult<std::uint8_t> parse_imu_aim_target(std::string_view text) {
  const auto w = normalise_word(text, true);
  if (is_one_of(w, {"all", "both"})) return std::uint8_t{0xFF};
  if (is_one_of(w, {"nspro", "switch", "nintendo-switch"})) return std::uint8_t{2};
  if (is_one_of(w, {"xbox", "xinput", "xbox360"})) return std::uint8_t{3};
  return std::unexpected(fmt::format("unknown IMU aim target '{}' (use both, nspro, or xbox360)", w));
}

WordResult<std::uint8_t> parse_imu_gesture_channel(std::string_view text) {
  const auto w = normalise_word(text, true);
  if (is_one_of(w, {"1", "punch", "legacy", "channel1", "channel-1", "legacy-punch"})) return std::uint8_t{1};
  if (is_one_of(w, {"2", "stab", "channel2", "channel-2", "directional"})) return std::uint8_t{2};
  return std::unexpected(fmt::format("unknown IMU gesture channel '{}' (use 1/legacy-punch or 2/directional)", w));
}

WordResult<std::int16_t> imu_aim_scale_of_level(std::uint8_t level) {
  if (level < 1 || level > 5) return std::unexpected(aim_level_range_message());
  return aim_scales[level - 1];
}

WordResult<std::int16_t> parse_imu_aim_sensitivity(std::string_view text) {
  auto level = parse_number<std::uint8_t>(text);
  if (!level) return std::unexpected(level.error());
  return imu_aim_scale_of_level(*level);
}

std::expected<std::optional<std::uint8_t>, SensitivityRefusal> imu_mouse_sensitivity_of(std::string_view text) {
  using K = SensitivityRefusal::Kind;
  const auto w = normalise_word(text, true);
  if (is_one_of(w, {"inherit", "mapping", "default"})) return std::optional<std::uint8_t>{};
  auto n = parse_number<std::uint8_t>(text);
  if (!n) return std::unexpected(SensitivityRefusal{K::NotANumber, std::move(n.error())});
  if (*n > 10)
    return std::unexpected(SensitivityRefusal{
        K::OutOfRange, fmt::format("IMU mouse sensitivity must be in the range 0..{} or inherit", 10)});
  return std::optional<std::uint8_t>{*n};
}

WordResult<std::optional<std::uint8_t>> parse_imu_mouse_sensitivity(std::string_view text) {
  auto level = imu_mouse_sensitivity_of(text);
  if (!level) return std::unexpected(std::move(level.error().text));
  return *level;
}

WordResult<std::uint8_t> imu_aim_deadzone_of(std::uint8_t percent) {
  if (percent > 90) return std::unexpected(std::string("deadzone must be in the range 0..90"));
  return percent;
}

WordResult<std::uint16_t> imu_aim_anti_deadzone_of(std::uint16_t value) {
  // The codec's setter owns the range and the stored form; it is asked on a scratch record.
  protocol::jc2::ImuAimConfig scratch;
  if (auto set = protocol::jc2::set_anti_deadzone(scratch, value); !set)
    return std::unexpected(setter_message(set.error()));
  return value;
}

WordResult<std::uint8_t> imu_gesture_level_of(std::uint8_t level, std::string_view what) {
  if (level > 10) return std::unexpected(fmt::format("{} must be in the range 0..{}", what, 10));
  return level;
}

// --- Joy-Con 2 sides and rumble effects ----------------------------------------------------

WordResult<std::uint8_t> parse_jc2_side(std::string_view text) {
  const auto w = normalise_word(text);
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

std::optional<bool> link_switch(std::string_view w, bool enable_words) {
  if (is_one_of(w, {"1", "on", "yes", "true"}) || (enable_words && w == "enable")) return true;
  if (is_one_of(w, {"0", "off", "no", "false"}) || (enable_words && w == "disable")) return false;
  return std::nullopt;
}

}  // namespace zv::adapter_words
