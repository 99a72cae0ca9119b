#pragma once
// The words the Joy-Con 2 commands take as settings: switches, sides, rumble effects, IMU modes,
// sides and targets, gesture channels, sensitivities, masks. Shared by the one-shot `ble jc2`
// commands and the interactive session. Every parser matches after ASCII lowercasing (the IMU
// words also read "_" as "-") and fails with a message that shows the normalised word; numbers
// fail with the standard integer-parse reasons ("invalid digit found in string", ...).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <zv/protocol/jc2_mapping_settings.hpp>

namespace zv::protocol::jc2 {
struct Jc2ProtocolError;
std::string_view imu_aim_target_name(std::uint8_t target);
std::string_view imu_mode_name(std::uint8_t mode);
std::string_view imu_side_name(std::uint8_t side);
std::string_view imu_channel_name(std::uint8_t channel);
}  // namespace zv::protocol::jc2

namespace zv::cli::commands::jc2 {

template <class T>
using WordResult = std::expected<T, std::string>;

// "1/on/yes/true/enable/enabled" or "0/no/off/false/disable/disabled";
// else "unknown {label} value '{word}' (use on or off)".
WordResult<bool> parse_switch(std::string_view label, std::string_view text);
// left 0, right 1, both 0xFF; else "unknown JC2 side: {} (use left|right|both)".
WordResult<std::uint8_t> parse_jc2_side(std::string_view text);
// stop 0, long 1, short 3; else "unknown JC2 rumble effect: {} (use short|long|stop)".
WordResult<std::uint8_t> parse_rumble_effect(std::string_view text);
// The name of a rumble effect code ("stop", "long", "short").
std::string_view rumble_effect_name(std::uint8_t code);
// hold/press/pressed 0, toggle/switch 1.
WordResult<std::uint8_t> parse_imu_aim_mode(std::string_view text);
// r/right 0, l/left 1, auto/first/first-active 2.
WordResult<std::uint8_t> parse_imu_aim_side(std::string_view text);
// all/both 0xFF, nspro/switch/nintendo-switch 2, xbox/xinput/xbox360 3.
WordResult<std::uint8_t> parse_imu_aim_target(std::string_view text);
// 1/punch/legacy/channel1/channel-1/legacy-punch 1, 2/stab/channel2/channel-2/directional 2.
WordResult<std::uint8_t> parse_imu_gesture_channel(std::string_view text);
// A level 1..5 as text → the scale 2000..4000; else the range message.
WordResult<std::int16_t> parse_imu_aim_sensitivity(std::string_view text);
// The scale of a level 1..5, or the range message.
WordResult<std::int16_t> imu_aim_scale_of_level(std::uint8_t level);
// inherit/mapping/default → nothing (inherit); else a number 0..10.
WordResult<std::optional<std::uint8_t>> parse_imu_mouse_sensitivity(std::string_view text);
// The same with the kind of a refusal beside its text: a word that is no number, or a number
// past 10.
struct SensitivityRefusal {
  enum class Kind : std::uint8_t { NotANumber, OutOfRange };
  Kind kind = Kind::NotANumber;
  std::string text;
};
std::expected<std::optional<std::uint8_t>, SensitivityRefusal> imu_mouse_sensitivity_of(std::string_view text);

// The mapping cache name: the device id, or "default".
std::string mapping_cache_name(const std::optional<std::string>& device_id);

// "invalid {name} '{text}': {reason}" for a number that is not an unsigned 8-bit decimal.
WordResult<std::uint8_t> parse_u8_option(std::string_view text, std::string_view name);
// The value words of the mapping settings, read alike by every front end: the button mask
// ("invalid mask '{text}': {reason}"), the IMU priority ("invalid IMU priority '{}'. Use right,
// left, first-active, or none.") and the on/off word of the mapping switches ("invalid {name}
// value '{}'. Use on or off."; the one-shot commands take on/true/enable(d)/1 and
// off/false/disable(d)/0, the session also yes and no).
inline WordResult<std::uint32_t> parse_mask(std::string_view text) { return protocol::jc2::parse_button_mask(text); }
using protocol::jc2::parse_enable_switch;
using protocol::jc2::parse_imu_priority;

// A number as the standard integer parse reads it; the reason text on failure.
WordResult<std::int16_t> parse_i16(std::string_view text);
WordResult<std::uint8_t> parse_u8(std::string_view text);
WordResult<std::uint16_t> parse_u16(std::string_view text);

// The names the IMU settings print are the records' own.
using protocol::jc2::imu_aim_target_name;
using protocol::jc2::imu_channel_name;
using protocol::jc2::imu_mode_name;
using protocol::jc2::imu_side_name;

// The message of a settings setter as it words it, without the codec's prefix.
std::string setter_message(const protocol::jc2::Jc2ProtocolError& e);

// ASCII lowercase; with `dashes`, "_" also becomes "-".
std::string normalise_word(std::string_view text, bool dashes = false);

}  // namespace zv::cli::commands::jc2
