#pragma once

// The Joy-Con 2 options that the adapter's jc2 commands share over both links, BLE (`ble jc2`)
// and USB (`ondrel jc2`): the two trees differ only in how they reach the adapter (device id,
// session key and wait, or device id and --json), so the options between those are built and
// read here once.

#include <cstdint>
#include <optional>
#include <string>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::grammar_kit::jc2_options {

// Option and flag builders with an optional help text.
Arg text(std::string id, const char* help = nullptr);
Arg flag(std::string id, const char* help = nullptr);
Arg u8(std::string id, const char* help);
Arg i16(std::string id, const char* help);
// The required `--file` path.
Arg file();

inline constexpr const char* readback_help = "Read config back after write";

// `mapping set`: the top-level switches, then --dry-run and --readback.
Command mapping_set_options(Command c);
// `mapping bind`: target, source, output and its tuning, then --append, --dry-run, --readback.
Command mapping_bind_options(Command c);
// `mapping vector`: target, source, the vector's components and deadzone, then --append,
// --dry-run, --readback.
Command mapping_vector_options(Command c);
// `imu-channel set`: channel, the two sensitivities and --readback.
Command imu_channel_set_options(Command c);
// `imu-aim set`: target, source, mode, side, sensitivities, scales, deadzones, inversion and
// --readback.
Command imu_aim_set_options(Command c);
// `imu-mouse set`: source, mode, side, sensitivity, inversion and --readback.
Command imu_mouse_set_options(Command c);
// `imu`: the three mutually exclusive side flags.
Command imu_side_flags(Command c);
// `rumble`: effect and side.
Command rumble_options(Command c);

using OptU8 = std::optional<std::uint8_t>;
using OptI16 = std::optional<std::int16_t>;

// Readers of the shared options into a record of either tree; the caller fills in how the
// adapter is reached.

// --append, --dry-run and --readback of the mapping writes that add entries.
template <class T>
void read_entry_write_flags(Reader& r, T& v) {
  v.append = r.get<bool>("append");
  v.dry_run = r.get<bool>("dry_run");
  v.readback = r.get<bool>("readback");
}

// Activation, inversion and read-back of the IMU controls.
template <class T>
void read_imu_control(Reader& r, T& v) {
  v.source = r.get<OptText>("source");
  v.mode = r.get<OptText>("mode");
  v.imu_side = r.get<OptText>("imu_side");
  v.invert_x = r.get<OptText>("invert_x");
  v.invert_y = r.get<OptText>("invert_y");
  v.readback = r.get<bool>("readback");
}

template <class T>
T read_mapping_set(Reader& r) {
  T v{};
  v.imu_priority = r.get<OptText>("imu_priority");
  v.left_buttons = r.get<OptText>("left_buttons");
  v.right_buttons = r.get<OptText>("right_buttons");
  v.left_stick = r.get<OptText>("left_stick");
  v.right_stick = r.get<OptText>("right_stick");
  v.left_imu = r.get<OptText>("left_imu");
  v.right_imu = r.get<OptText>("right_imu");
  v.stick_deadzone = r.get<OptU8>("stick_deadzone");
  v.stab_sensitivity = r.get<OptU8>("stab_sensitivity");
  v.imu_mouse_sensitivity = r.get<OptU8>("imu_mouse_sensitivity");
  v.punch_combo_window_level = r.get<OptU8>("punch_combo_window_level");
  v.punch_haptic = r.get<OptText>("punch_haptic");
  v.dry_run = r.get<bool>("dry_run");
  v.readback = r.get<bool>("readback");
  return v;
}

template <class T>
T read_mapping_bind(Reader& r) {
  T v{};
  v.target = r.get<std::string>("target");
  v.source = r.get<std::string>("source");
  v.to = r.get<std::string>("to");
  v.scale = r.get<OptI16>("scale");
  v.value = r.get<OptI16>("value");
  v.sensitivity = r.get<OptI16>("sensitivity");
  v.invert = r.get<bool>("invert");
  v.param = r.get<OptU8>("param");
  v.threshold = r.get<OptU8>("threshold");
  v.deadzone = r.get<OptU8>("deadzone");
  read_entry_write_flags(r, v);
  return v;
}

template <class T>
T read_mapping_vector(Reader& r) {
  T v{};
  v.target = r.get<std::string>("target");
  v.source = r.get<std::string>("source");
  v.x = r.get<OptI16>("x");
  v.y = r.get<OptI16>("y");
  v.left = r.get<OptI16>("left");
  v.right = r.get<OptI16>("right");
  v.up = r.get<OptI16>("up");
  v.down = r.get<OptI16>("down");
  v.deadzone = r.get<OptU8>("deadzone");
  read_entry_write_flags(r, v);
  return v;
}

template <class T>
T read_imu_channel_set(Reader& r) {
  T v{};
  v.channel = r.get<OptText>("channel");
  v.legacy_punch_sensitivity = r.get<OptU8>("legacy_punch_sensitivity");
  v.stab_sensitivity = r.get<OptU8>("stab_sensitivity");
  v.readback = r.get<bool>("readback");
  return v;
}

template <class T>
T read_imu_aim_set(Reader& r) {
  T v{};
  read_imu_control(r, v);
  v.target = r.get<OptText>("target");
  v.sensitivity = r.get<OptU8>("sensitivity");
  v.sensitivity_x = r.get<OptU8>("sensitivity_x");
  v.sensitivity_y = r.get<OptU8>("sensitivity_y");
  v.scale_x = r.get<OptI16>("scale_x");
  v.scale_y = r.get<OptI16>("scale_y");
  v.deadzone = r.get<OptU8>("deadzone");
  v.anti_deadzone = r.get<std::optional<std::uint16_t>>("anti_deadzone");
  return v;
}

template <class T>
T read_imu_mouse_set(Reader& r) {
  T v{};
  read_imu_control(r, v);
  v.sensitivity = r.get<OptText>("sensitivity");
  return v;
}

}  // namespace zv::cli::grammar_kit::jc2_options
