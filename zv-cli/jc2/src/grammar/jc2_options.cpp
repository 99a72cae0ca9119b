#include <zv/cli/jc2/grammar/jc2_options.hpp>

#include <utility>

namespace zv::cli::grammar_kit::jc2_options {

namespace {

constexpr const char* append_help =
    "Append instead of replacing existing entries for the same source in the same target mode";
constexpr const char* mode_help = "Activation mode: hold or toggle";
constexpr const char* side_help = "IMU side: right, left, or first-active";

}  // namespace

Arg text(std::string id, const char* help) {
  Arg a = Arg::option(std::move(id));
  if (help) a.help(help);
  return a;
}

Arg flag(std::string id, const char* help) {
  Arg a = Arg::flag(std::move(id));
  if (help) a.help(help);
  return a;
}

Arg u8(std::string id, const char* help) { return Arg::option(std::move(id)).integer(IntKind::u8).help(help); }
Arg i16(std::string id, const char* help) { return Arg::option(std::move(id)).integer(IntKind::i16).help(help); }
Arg file() { return Arg::option("file").path().required(true); }

Command mapping_set_options(Command c) {
  return std::move(c)
      .arg(text("imu_priority", "IMU priority: right, left, first-active, none"))
      .arg(text("left_buttons", "Left button enable mask, decimal or 0x-prefixed hex"))
      .arg(text("right_buttons", "Right button enable mask, decimal or 0x-prefixed hex"))
      .arg(text("left_stick", "Enable left stick source: on/off"))
      .arg(text("right_stick", "Enable right stick source: on/off"))
      .arg(text("left_imu", "Enable left IMU source: on/off"))
      .arg(text("right_imu", "Enable right IMU source: on/off"))
      .arg(u8("stick_deadzone", "Global stick deadzone percentage"))
      .arg(u8("stab_sensitivity", "Channel 2 stab sensitivity level: 0 least sensitive, 10 most sensitive")
               .alias("imu-punch-sensitivity"))
      .arg(u8("imu_mouse_sensitivity", "IMU mouse sensitivity level: 0 slowest, 10 fastest"))
      .arg(u8("punch_combo_window_level", "IMU punch combo window level: 1=35ms, 2=60ms, 3=80ms, 4=100ms, 5=140ms"))
      .arg(text("punch_haptic", "Punch haptic feedback: off, short, or long"))
      .arg(flag("dry_run"))
      .arg(flag("readback"));
}

Command mapping_bind_options(Command c) {
  return std::move(c)
      .arg(text("target", "Target output mode: kbm, nspro, or xbox360").required(true))
      .arg(text("source", "Source, e.g. right.a, left.stick.x, both.imu.gyro_z").required(true))
      .arg(text("to", "Output target, e.g. key:space, mouse:left, button:a, stick:lx, imu:gyro_yaw").required(true))
      .arg(i16("scale",
               "Scale percentage for analog targets; 100 means 1:1. For mouse:wheel this is a legacy alias for "
               "--value; for linear stick mouse this is a legacy alias for --sensitivity"))
      .arg(i16("value", "Signed mouse wheel delta for mouse:wheel targets (-127..127)").alias("wheel-delta"))
      .arg(i16("sensitivity", "Sensitivity percent for linear stick-direction mouse X/Y targets"))
      .arg(flag("invert", "Invert analog source before applying scale"))
      .arg(u8("param",
              "Target parameter: deadzone for stick directions/axes/IMU-to-Xbox-stick, trigger value for digital "
              "triggers"))
      .arg(u8("threshold", "Stick-direction threshold percentage for mouse:wheel targets (5..90)"))
      .arg(u8("deadzone", "Deadzone percentage for linear stick-direction mouse X/Y targets or IMU-to-Xbox-stick targets"))
      .arg(flag("append", append_help))
      .arg(flag("dry_run"))
      .arg(flag("readback"));
}

Command mapping_vector_options(Command c) {
  return std::move(c)
      .arg(text("target", "Target output mode. Currently only kbm is supported").default_value("kbm"))
      .arg(text("source", "Stick direction or button source, e.g. left.stick.up or left.dpad.up").required(true))
      .arg(i16("x", "Mouse X component: positive=right, negative=left"))
      .arg(i16("y", "Mouse Y component: positive=down, negative=up"))
      .arg(i16("left", "Mouse-left component magnitude"))
      .arg(i16("right", "Mouse-right component magnitude"))
      .arg(i16("up", "Mouse-up component magnitude"))
      .arg(i16("down", "Mouse-down component magnitude"))
      .arg(u8("deadzone", "Deadzone percentage for stick direction sources (5..90)"))
      .arg(flag("append", append_help))
      .arg(flag("dry_run"))
      .arg(flag("readback"));
}

Command imu_channel_set_options(Command c) {
  return std::move(c)
      .arg(Arg::positional("channel").help("Channel: 1/legacy/legacy-punch/punch or 2/directional/stab"))
      .arg(u8("legacy_punch_sensitivity", "Channel 1 legacy punch sensitivity: 0 least sensitive, 10 most sensitive"))
      .arg(u8("stab_sensitivity", "Channel 2 stab sensitivity: 0 least sensitive, 10 most sensitive"))
      .arg(flag("readback", readback_help));
}

namespace {

// What turns an IMU control on, and on which side.
Command activation(Command c, const char* source_help) {
  return std::move(c).arg(text("source", source_help)).arg(text("mode", mode_help)).arg(text("imu_side", side_help));
}

// Axis inversion and the read-back after the write.
Command inversion(Command c) {
  return std::move(c)
      .arg(text("invert_x", "Invert X axis: on/off"))
      .arg(text("invert_y", "Invert Y axis: on/off"))
      .arg(flag("readback", readback_help));
}

}  // namespace

Command imu_aim_set_options(Command c) {
  return inversion(activation(std::move(c).arg(text("target", "Target output: both, nspro, or xbox360")),
                              "Activation source, e.g. right.zr, right.chat, or left.stick.up")
      .arg(u8("sensitivity", "Sensitivity level for both axes: 1..5 (default level 3 maps to scale 3000)"))
      .arg(u8("sensitivity_x", "X-axis sensitivity level: 1..5"))
      .arg(u8("sensitivity_y", "Y-axis sensitivity level: 1..5"))
      .arg(i16("scale_x", "X-axis raw scale override"))
      .arg(i16("scale_y", "Y-axis raw scale override"))
      .arg(u8("deadzone", "Deadzone percentage, 0..90"))
      .arg(Arg::option("anti_deadzone")
               .integer(IntKind::u16)
               .help("Output stick anti-deadzone floor, 0..32767. Default 9000 when unset")));
}

Command imu_mouse_set_options(Command c) {
  return inversion(activation(std::move(c), "Activation source, e.g. right.chat, left.zl, or right.stick.down")
                       .arg(text("sensitivity", "IMU mouse sensitivity: 0..10, or inherit to use mapping setting")));
}

Command imu_side_flags(Command c) {
  return std::move(c)
      .arg(flag("left", "Target left JoyCon2 only").conflicts_with("right").conflicts_with("both"))
      .arg(flag("right", "Target right JoyCon2 only").conflicts_with("left").conflicts_with("both"))
      .arg(flag("both", "Target both JoyCon2 controllers").conflicts_with("left").conflicts_with("right"));
}

Command rumble_options(Command c) {
  return std::move(c)
      .arg(text("effect", "Haptic effect: short, long, or stop").default_value("short"))
      .arg(text("side", "Target side: left, right, or both").default_value("both"));
}

}  // namespace zv::cli::grammar_kit::jc2_options
