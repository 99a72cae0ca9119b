#pragma once
// The printers of the Joy-Con 2 IMU settings records (aim, mouse, gesture channel): every text
// form a front-end shows of them. The JSON forms are the records' own, printed pretty.

#include <cstdint>
#include <string>

namespace zv::protocol::jc2 {
struct ImuAimConfig;
struct ImuMouseConfig;
struct ImuGestureConfig;
}  // namespace zv::protocol::jc2

namespace zv::cli::commands::printers {

using zv::protocol::jc2::ImuAimConfig;
using zv::protocol::jc2::ImuGestureConfig;
using zv::protocol::jc2::ImuMouseConfig;

// The texts every front-end shares; each returns the text and prints nothing.
// "1".."5" for the scales of the preset levels, "custom" for any other.
std::string imu_aim_level_text(std::int16_t scale);
// "JC2 IMU aim enabled: target={} mode={} imu={}" with the names of the bytes.
std::string imu_aim_enabled_line(const ImuAimConfig& r);
// "JC2 IMU mouse enabled: mode={} imu={} sensitivity={0..10|inherit}".
std::string imu_mouse_enabled_line(const ImuMouseConfig& r);
// "JC2 IMU channel set to {n} ({name})".
std::string imu_channel_set_line(const ImuGestureConfig& r);

// `ble jc2 imu-aim`, `imu-mouse`, `imu-channel`: the JSON form, or plain "Label: value" lines.
void print_ble_jc2_imu_aim(bool json, const ImuAimConfig& r);
void print_ble_jc2_imu_mouse(bool json, const ImuMouseConfig& r);
void print_ble_jc2_imu_gesture(bool json, const ImuGestureConfig& r);
// `ondrel jc2 imu-aim`, `imu-mouse`, `imu-channel`: the JSON form, or a cyan title and dimmed
// "  Label        : value" lines.
void print_usb_jc2_imu_aim(bool json, const ImuAimConfig& r);
void print_usb_jc2_imu_mouse(bool json, const ImuMouseConfig& r);
void print_usb_jc2_imu_gesture(bool json, const ImuGestureConfig& r);
// The session's reports: an info header and dimmed "key=value" lines; the gesture channel
// prints its JSON form in JSON mode.
void print_session_imu_aim(const ImuAimConfig& r);
void print_session_imu_mouse(const ImuMouseConfig& r);
void print_session_imu_gesture(bool json, const ImuGestureConfig& r);

}  // namespace zv::cli::commands::printers
