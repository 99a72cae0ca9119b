#pragma once
// The words the Joy-Con 2 commands take as settings: switches, sides, rumble effects, IMU modes,
// sides and targets, gesture channels, sensitivities, masks. Shared by the one-shot `ble jc2`
// commands and the interactive session; those that readers below the command layer take too
// live in zv/adapter_words/values.hpp and are named here. Every parser matches after ASCII
// lowercasing (the IMU words also read "_" as "-") and fails with a message that shows the
// normalised word; numbers fail with the standard integer-parse reasons ("invalid digit found in
// string", ...).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <zv/adapter_words/values.hpp>
#include <zv/protocol/jc2_mapping_settings.hpp>

namespace zv::protocol::jc2 {
std::string_view imu_aim_target_name(std::uint8_t target);
std::string_view imu_mode_name(std::uint8_t mode);
std::string_view imu_side_name(std::uint8_t side);
std::string_view imu_channel_name(std::uint8_t channel);
}  // namespace zv::protocol::jc2

namespace zv::cli::commands::jc2 {

template <class T>
using WordResult = std::expected<T, std::string>;

// The mapping cache name: the device id, or "default".
std::string mapping_cache_name(const std::optional<std::string>& device_id);

// The value words of the mapping settings, read alike by every front end: the button mask
// ("invalid mask '{text}': {reason}"), the IMU priority ("invalid IMU priority '{}'. Use right,
// left, first-active, or none.") and the on/off word of the mapping switches ("invalid {name}
// value '{}'. Use on or off."; the one-shot commands take on/true/enable(d)/1 and
// off/false/disable(d)/0, the session also yes and no).
inline WordResult<std::uint32_t> parse_mask(std::string_view text) { return protocol::jc2::parse_button_mask(text); }
using protocol::jc2::parse_enable_switch;
using protocol::jc2::parse_imu_priority;

// The names the IMU settings print are the records' own.
using protocol::jc2::imu_aim_target_name;
using protocol::jc2::imu_channel_name;
using protocol::jc2::imu_mode_name;
using protocol::jc2::imu_side_name;

// The value words below the command layer (switches, numbers, the IMU settings words, the
// Joy-Con 2 sides and rumble effects), under
// the names the one-shot trees use.
using zv::adapter_words::normalise_word;
using zv::adapter_words::parse_i16;
using zv::adapter_words::parse_switch;
using zv::adapter_words::parse_u16;
using zv::adapter_words::parse_u8;
using zv::adapter_words::parse_u8_option;
using zv::adapter_words::setter_message;

using zv::adapter_words::imu_aim_scale_of_level;
using zv::adapter_words::imu_mouse_sensitivity_of;
using zv::adapter_words::parse_imu_aim_mode;
using zv::adapter_words::parse_imu_aim_sensitivity;
using zv::adapter_words::parse_imu_aim_side;
using zv::adapter_words::parse_imu_aim_target;
using zv::adapter_words::parse_imu_gesture_channel;
using zv::adapter_words::parse_imu_mouse_sensitivity;
using zv::adapter_words::SensitivityRefusal;

using zv::adapter_words::parse_jc2_side;
using zv::adapter_words::parse_rumble_effect;
using zv::adapter_words::rumble_effect_name;

}  // namespace zv::cli::commands::jc2
