#include <zv/cli/jc2/grammar/jc2_words.hpp>

#include <utility>

#include <zv/cli/jc2/grammar/jc2_options.hpp>

namespace zv::cli::commands::jc2 {

using namespace zv::cli::app::grammar_kit;
using namespace zv::cli::commands::jc2::options;

namespace {

constexpr const char* append_help =
    "Append instead of replacing existing entries for the same source in the same target mode";
constexpr const char* mode_help = "Activation mode: hold or toggle";
constexpr const char* side_help = "IMU side: right, left, or first-active";

// The record that `fill` reads from `own`, or the reader's first fault.
template <class T, class Fill>
Read<T> read_with(const ArgMatches& own, Fill&& fill) {
  Reader r{own};
  T v{};
  fill(r, v);
  return finish(r, std::move(v));
}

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

Read<Jc2DisconnectArgs> read_disconnect(const ArgMatches& own) {
  return read_with<Jc2DisconnectArgs>(own,
                                      [](Reader& r, Jc2DisconnectArgs& v) { v.side = r.get<std::string>("side"); });
}

Read<Jc2WriteMappingArgs> read_write_mapping(const ArgMatches& own) {
  return read_with<Jc2WriteMappingArgs>(own,
                                        [](Reader& r, Jc2WriteMappingArgs& v) { v.file = r.get<std::string>("file"); });
}

Command rumble_arguments(Command c) {
  return std::move(c)
      .arg(text("effect", "Haptic effect: short, long, or stop").default_value("short"))
      .arg(text("side", "Target side: left, right, or both").default_value("both"));
}

Read<Jc2RumbleArgs> read_rumble(const ArgMatches& own) {
  return read_with<Jc2RumbleArgs>(own, [](Reader& r, Jc2RumbleArgs& v) {
    v.effect = r.get<std::string>("effect");
    v.side = r.get<std::string>("side");
  });
}

Command mapping_file_arguments(Command c) { return std::move(c).arg(file()); }

Read<Jc2MappingFileArgs> read_mapping_file(const ArgMatches& own) {
  return read_with<Jc2MappingFileArgs>(own,
                                       [](Reader& r, Jc2MappingFileArgs& v) { v.file = r.get<std::string>("file"); });
}

Command mapping_import_arguments(Command c) {
  return std::move(c).arg(file()).arg(flag("dry_run")).arg(flag("readback"));
}

Read<Jc2MappingImportArgs> read_mapping_import(const ArgMatches& own) {
  return read_with<Jc2MappingImportArgs>(own, [](Reader& r, Jc2MappingImportArgs& v) {
    v.file = r.get<std::string>("file");
    v.dry_run = r.get<bool>("dry_run");
    v.readback = r.get<bool>("readback");
  });
}

Command mapping_preset_arguments(Command c) {
  return std::move(c)
      .arg(Arg::positional("name").required(true).help("Preset name. Currently: default"))
      .arg(flag("dry_run"))
      .arg(flag("readback"));
}

Read<Jc2MappingPresetArgs> read_mapping_preset(const ArgMatches& own) {
  return read_with<Jc2MappingPresetArgs>(own, [](Reader& r, Jc2MappingPresetArgs& v) {
    v.name = r.get<std::string>("name");
    v.dry_run = r.get<bool>("dry_run");
    v.readback = r.get<bool>("readback");
  });
}

Command mapping_set_arguments(Command c) {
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

Read<Jc2MappingSetArgs> read_mapping_set(const ArgMatches& own) {
  return read_with<Jc2MappingSetArgs>(own, [](Reader& r, Jc2MappingSetArgs& v) {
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
  });
}

Command mapping_bind_arguments(Command c) {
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
      .arg(u8("deadzone",
              "Deadzone percentage for linear stick-direction mouse X/Y targets or IMU-to-Xbox-stick targets"))
      .arg(flag("append", append_help))
      .arg(flag("dry_run"))
      .arg(flag("readback"));
}

Read<Jc2MappingBindArgs> read_mapping_bind(const ArgMatches& own) {
  return read_with<Jc2MappingBindArgs>(own, [](Reader& r, Jc2MappingBindArgs& v) {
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
  });
}

Command mapping_vector_arguments(Command c) {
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

Read<Jc2MappingVectorArgs> read_mapping_vector(const ArgMatches& own) {
  return read_with<Jc2MappingVectorArgs>(own, [](Reader& r, Jc2MappingVectorArgs& v) {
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
  });
}

Command imu_channel_set_arguments(Command c) {
  return std::move(c)
      .arg(Arg::positional("channel").help("Channel: 1/legacy/legacy-punch/punch or 2/directional/stab"))
      .arg(u8("legacy_punch_sensitivity", "Channel 1 legacy punch sensitivity: 0 least sensitive, 10 most sensitive"))
      .arg(u8("stab_sensitivity", "Channel 2 stab sensitivity: 0 least sensitive, 10 most sensitive"))
      .arg(flag("readback", readback_help));
}

Read<Jc2ImuChannelSetArgs> read_imu_channel_set(const ArgMatches& own) {
  return read_with<Jc2ImuChannelSetArgs>(own, [](Reader& r, Jc2ImuChannelSetArgs& v) {
    v.channel = r.get<OptText>("channel");
    v.legacy_punch_sensitivity = r.get<OptU8>("legacy_punch_sensitivity");
    v.stab_sensitivity = r.get<OptU8>("stab_sensitivity");
    v.readback = r.get<bool>("readback");
  });
}

Command imu_aim_set_arguments(Command c) {
  return inversion(
      activation(std::move(c).arg(text("target", "Target output: both, nspro, or xbox360")),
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

Read<Jc2ImuAimSetArgs> read_imu_aim_set(const ArgMatches& own) {
  return read_with<Jc2ImuAimSetArgs>(own, [](Reader& r, Jc2ImuAimSetArgs& v) {
    read_imu_control(r, v);
    v.target = r.get<OptText>("target");
    v.sensitivity = r.get<OptU8>("sensitivity");
    v.sensitivity_x = r.get<OptU8>("sensitivity_x");
    v.sensitivity_y = r.get<OptU8>("sensitivity_y");
    v.scale_x = r.get<OptI16>("scale_x");
    v.scale_y = r.get<OptI16>("scale_y");
    v.deadzone = r.get<OptU8>("deadzone");
    v.anti_deadzone = r.get<std::optional<std::uint16_t>>("anti_deadzone");
  });
}

Command imu_mouse_set_arguments(Command c) {
  return inversion(activation(std::move(c), "Activation source, e.g. right.chat, left.zl, or right.stick.down")
                       .arg(text("sensitivity", "IMU mouse sensitivity: 0..10, or inherit to use mapping setting")));
}

Read<Jc2ImuMouseSetArgs> read_imu_mouse_set(const ArgMatches& own) {
  return read_with<Jc2ImuMouseSetArgs>(own, [](Reader& r, Jc2ImuMouseSetArgs& v) {
    read_imu_control(r, v);
    v.sensitivity = r.get<OptText>("sensitivity");
  });
}

}  // namespace zv::cli::commands::jc2
