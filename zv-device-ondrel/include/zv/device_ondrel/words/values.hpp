#pragma once
// The value words of the adapter's vocabulary that more than one front end reads (the one-shot
// `ble jc2` and `ondrel jc2` trees, the sessions, the daemon's text methods): each one a word
// to the byte the adapter is sent, or the refusal text that shows the word.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zv::device_ondrel::words {

template <class T>
using WordResult = std::expected<T, std::string>;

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

}  // namespace zv::device_ondrel::words
