#pragma once

// The rows `ble jc2` and `ondrel jc2` show alike: the same word, help line, arguments and
// reader, each tree giving its words (`Words`, a SharedWords of its link) and its own command
// (`Run`). A tree's table names them among its own rows, in the order of its help:
//   {..., commands::jc2::rumble_row<Words, run_rumble>, commands::jc2::imu_aim_row<imu_aim_subcommands>}
// and the IMU settings levels below `imu-aim` and `imu-mouse` are whole tables.

#include <string_view>

#include <zv/cli/app/rows.hpp>

namespace zv::cli::commands::jc2 {

// A word that reads the record of `Read` and runs it with `Run`.
template <auto Grammar, auto Read, auto Run>
constexpr app::Subcommand row(std::string_view word, std::string_view about) {
  return {
      .word = word, .about = about, .grammar = Grammar, .read = app::check_with<Read>, .run = app::run_with<Read, Run>};
}

// A word that sends the bare request to the link.
template <class Words, auto Run>
constexpr app::Subcommand link_row(std::string_view word, std::string_view about) {
  return row<Words::link_arguments, Words::read_link, Run>(word, about);
}

template <class Words, auto Run>
inline constexpr app::Subcommand family_row = link_row<Words, Run>("family", "Query current left/right parser family");

template <class Words, auto Run>
inline constexpr app::Subcommand imu_row =
    row<Words::imu_arguments, Words::read_imu, Run>("imu", "Enable or disable JoyCon2 IMU output");

template <class Words, auto Run>
inline constexpr app::Subcommand rumble_row =
    row<Words::rumble_arguments, Words::read_rumble, Run>("rumble", "Trigger JoyCon2 sample haptic feedback");

template <class Words, auto Run>
inline constexpr app::Subcommand mapping_validate_row =
    row<Words::mapping_validate_arguments, Words::read_mapping_validate, Run>(
        "validate", "Validate a v0.07 mapping JSON file locally");

template <app::SubcommandTable Below>
inline constexpr app::Subcommand imu_channel_row{
    .word = "imu-channel", .about = "Query or switch IMU gesture recognition channel", .below = Below};
template <app::SubcommandTable Below>
inline constexpr app::Subcommand imu_aim_row{
    .word = "imu-aim", .about = "Configure IMU aim-as-right-stick control", .below = Below};
template <app::SubcommandTable Below>
inline constexpr app::Subcommand imu_mouse_row{
    .word = "imu-mouse", .about = "Configure IMU gyro mouse control", .below = Below};

// `get` below `imu-channel` (its `set` says different things in each tree).
template <class Words, auto Run>
inline constexpr app::Subcommand imu_channel_get_row = link_row<Words, Run>("get", "Query current IMU gesture channel");

// The words below `imu-aim` and `imu-mouse`: query the record, enable and edit it, disable it.
template <class Words, auto Get, auto Set, auto Off>
app::Subcommands imu_aim_rows() {
  static constexpr app::Subcommand rows[] = {
      link_row<Words, Get>("get", "Query current IMU aim config"),
      row<Words::imu_aim_set_arguments, Words::read_imu_aim_set, Set>("set", "Enable and update IMU aim config"),
      link_row<Words, Off>("off", "Disable IMU aim"),
  };
  return rows;
}

template <class Words, auto Get, auto Set, auto Off>
app::Subcommands imu_mouse_rows() {
  static constexpr app::Subcommand rows[] = {
      link_row<Words, Get>("get", "Query current IMU mouse config"),
      row<Words::imu_mouse_set_arguments, Words::read_imu_mouse_set, Set>("set", "Enable and update IMU mouse config"),
      link_row<Words, Off>("off", "Disable IMU mouse"),
  };
  return rows;
}

}  // namespace zv::cli::commands::jc2
