#pragma once
// The interactive BLE session's IMU settings and macro command lines: the hand-written parsers
// of the words after the command words (the session splits a line at white space, so no word is
// empty), and the edits they describe. Every parser returns its record or one error message and
// prints nothing; the session shows the message and sends nothing.
//
// Value options are written as two words (the next word is the value, whatever it looks like)
// or joined with "=" (the rest of the word, possibly empty); flags are bare words; a repeated
// option replaces the earlier one.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zv/cli/device_common/shared.hpp>

namespace zv::protocol::jc2 {
struct ImuAimConfig;
struct ImuMouseConfig;
}  // namespace zv::protocol::jc2

namespace zv::cli::commands::ble::session {

template <class T>
using ArgResult = std::expected<T, std::string>;
using Words = std::span<const std::string>;

// The word parsers the session shares with `ble jc2`.
using jc2::parse_imu_aim_mode;
using jc2::parse_imu_aim_sensitivity;
using jc2::parse_imu_aim_side;
using jc2::parse_imu_gesture_channel;
using jc2::parse_rumble_effect;
using jc2::parse_switch;

// --- jc2 imu-aim set / jc2 imu-mouse set -------------------------------------------------
// Edit the queried record in place (the caller has set `enabled`); the read-back flag.
// `imu-aim` turns off each invert bit that no option names; `imu-mouse` keeps it as queried.
ArgResult<bool> parse_imu_aim_args(protocol::jc2::ImuAimConfig& record, Words words);
ArgResult<bool> parse_imu_mouse_args(protocol::jc2::ImuMouseConfig& record, Words words);

// --- macro set ---------------------------------------------------------------------------
struct SessionMacroSetArgs {
  std::string name;
  std::string trigger;
  std::string target = "kbm";
  std::vector<std::string> tap;
  std::string on = "press";
  std::uint16_t tap_ms = 40;
  std::uint16_t gap_ms = 20;
  std::uint16_t hold_ms = 500;
  std::optional<std::uint8_t> deadzone;
  std::optional<std::uint8_t> threshold;
  bool passthrough = false, dry_run = false, readback = false;
  bool operator==(const SessionMacroSetArgs&) const = default;
};
ArgResult<SessionMacroSetArgs> parse_macro_set_args(Words words);

}  // namespace zv::cli::commands::ble::session
