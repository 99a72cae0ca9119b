#pragma once
// The value words of the adapter's vocabulary that more than one front end reads: the one-shot
// `ble jc2`/`ondrel jc2` trees, the interactive session and the daemon. Every word but the link
// switch words (which a front end may match as typed) matches after ASCII lowercasing (the IMU
// words also read "_" as "-") and a refusal shows the normalised word; numbers fail with the
// standard integer-parse reasons ("invalid digit found in string", ...). Each returns its value or the refusal's text and prints nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zv::protocol::jc2 {
struct Jc2ProtocolError;
}

namespace zv::adapter_words {

template <class T>
using WordResult = std::expected<T, std::string>;

// --- What every value word stands on --------------------------------------------------------

// ASCII lowercase; with `dashes`, "_" also becomes "-".
std::string normalise_word(std::string_view text, bool dashes = false);
// A number as the standard integer parse reads it; the reason text on failure.
WordResult<std::int16_t> parse_i16(std::string_view text);
WordResult<std::uint8_t> parse_u8(std::string_view text);
WordResult<std::uint16_t> parse_u16(std::string_view text);
// The same as an option's value: "invalid {what} '{text}': {reason}".
WordResult<std::uint8_t> parse_u8_option(std::string_view text, std::string_view what);
WordResult<std::int16_t> parse_i16_option(std::string_view text, std::string_view what);
// "1/on/yes/true/enable/enabled" or "0/no/off/false/disable/disabled";
// else "unknown {label} value '{word}' (use on or off)".
WordResult<bool> parse_switch(std::string_view label, std::string_view text);
// The message of a settings setter of the codec as it words it, without the codec's prefix.
std::string setter_message(const protocol::jc2::Jc2ProtocolError& e);

// --- IMU settings ----------------------------------------------------------------------------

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
// The aim deadzone in percent, at most 90: "deadzone must be in the range 0..90".
WordResult<std::uint8_t> imu_aim_deadzone_of(std::uint8_t percent);
// The aim anti-deadzone as the codec takes it (0..32767), else its setter's message
// ("anti-deadzone must be in the range 0..32767").
WordResult<std::uint16_t> imu_aim_anti_deadzone_of(std::uint16_t value);
// A sensitivity of one gesture channel, at most 10: "{what} must be in the range 0..10" with
// `what` "legacy punch sensitivity" or "stab sensitivity".
WordResult<std::uint8_t> imu_gesture_level_of(std::uint8_t level, std::string_view what);

// --- Joy-Con 2 sides and rumble effects ----------------------------------------------------

// The side byte of DISCONNECT, SET_IMU_ENABLE and RUMBLE. ACTIVATE numbers the sides its own
// way (`activate_side_param`).
inline constexpr std::uint8_t side_left = 0;
inline constexpr std::uint8_t side_right = 1;
inline constexpr std::uint8_t side_both = 0xFF;

// After ASCII lowercasing: left, right, both; else "unknown JC2 side: {word} (use
// left|right|both)" with the lowercased word (the empty word too).
WordResult<std::uint8_t> parse_jc2_side(std::string_view text);
// "left" (0), "right" (1), "both" for any other byte.
std::string_view side_name(std::uint8_t side);
// ACTIVATE's parameter of a side byte: 1 left, 2 right, 0 both.
std::uint8_t activate_side_param(std::uint8_t side);

// After ASCII lowercasing: stop 0, long 1, short 3; else "unknown JC2 rumble effect: {word} (use
// short|long|stop)" with the lowercased word.
WordResult<std::uint8_t> parse_rumble_effect(std::string_view text);
// "stop", "long", "short"; "unknown" for any other code.
std::string_view rumble_effect_name(std::uint8_t code);

// --- switches ----------------------------------------------------------------------------------

// The on/off word of passthrough and IMU output, matched as given: "1", "on", "yes", "true" or
// "0", "off", "no", "false"; with `enable_words` also "enable" or "disable". Nothing otherwise.
std::optional<bool> link_switch(std::string_view word, bool enable_words);

}  // namespace zv::adapter_words
