#pragma once
// The `imu-channel set`, `imu-aim set` and `imu-mouse set` edits of `ble jc2` and `ondrel jc2`:
// the word's record read into the edit that the session's lines make too
// (zv/adapter_words/imu_settings.hpp), option by option in a fixed order, and applied to
// the record queried from the adapter by the one apply of that edit. The first option that
// fails ends the read with its message; the record is then left as queried and the caller sends
// nothing. And the settings of `mapping set`, for protocol::jc2::apply_mapping_settings.

#include <expected>
#include <string>

#include <zv/cli/jc2/grammar/jc2_words.hpp>
#include <zv/protocol/jc2_mapping_settings.hpp>

namespace zv::protocol::jc2 {
struct ImuGestureConfig;
struct ImuAimConfig;
struct ImuMouseConfig;
}  // namespace zv::protocol::jc2

namespace zv::cli::commands::jc2 {

using EditResult = std::expected<void, std::string>;

// Channel and the two sensitivity levels.
EditResult apply_gesture_options(protocol::jc2::ImuGestureConfig& r, const Jc2ImuChannelSetArgs& a);
// Target, source, mode, IMU side, scales (the three sensitivity levels, then the raw scales;
// later ones win), deadzone 0..90, anti-deadzone, inversions (an inversion not given is turned
// off).
EditResult apply_aim_options(protocol::jc2::ImuAimConfig& r, const Jc2ImuAimSetArgs& a);
// Source, mode, IMU side, sensitivity (0..10 or inherit), inversions (kept when not given).
// With `quote_bad_number`, a sensitivity that is no number is refused as "invalid IMU mouse
// sensitivity '{text}'" (the USB commands' wording) instead of with the parser's reason.
EditResult apply_mouse_options(protocol::jc2::ImuMouseConfig& r, const Jc2ImuMouseSetArgs& a,
                               bool quote_bad_number = false);

protocol::jc2::MappingSettings mapping_settings_of(const Jc2MappingSetArgs& a);

}  // namespace zv::cli::commands::jc2
