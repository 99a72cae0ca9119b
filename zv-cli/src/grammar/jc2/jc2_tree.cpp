#include <zv/cli/grammar/jc2/jc2_tree.hpp>

#include "../ble/kit.hpp"

namespace zv::cli::commands::ble::jc2 {

using namespace zv::cli::grammar_kit;

namespace {

constexpr const char* append_help =
    "Append instead of replacing existing entries for the same source in the same target mode";
constexpr const char* readback_help = "Read config back after write";
constexpr const char* mode_help = "Activation mode: hold or toggle";
constexpr const char* side_help = "IMU side: right, left, or first-active";

Arg text(std::string id, const char* help = nullptr) {
  Arg a = Arg::option(std::move(id));
  if (help) a.help(help);
  return a;
}
Arg flag(std::string id, const char* help = nullptr) {
  Arg a = Arg::flag(std::move(id));
  if (help) a.help(help);
  return a;
}
Arg u8(std::string id, const char* help) { return Arg::option(std::move(id)).integer(IntKind::u8).help(help); }
Arg i16(std::string id, const char* help) { return Arg::option(std::move(id)).integer(IntKind::i16).help(help); }
Arg file() { return Arg::option("file").path().required(true); }
Arg wait() { return u64_opt("wait", "30"); }

// Every record that talks to the adapter starts with the device id and the
// session key and ends with the wait; `middle` adds what lies between.
template <class F>
Command record(std::string group, Command c, F&& middle) {
  c.arg(device_id_opt()).arg(session_key_opt());
  Command with_middle = middle(std::move(c));
  with_middle.arg(wait());
  return grouped(std::move(group), std::move(with_middle));
}

Command common(Command c) {
  return grouped("Jc2CommonArgs",
                 std::move(c)
                     .arg(device_id_opt().help("Bonded Ondrel Device ID (16 hex chars), e.g. `5c49f7fee1ccb533`"))
                     .arg(session_key_opt().help("Raw 16-hex session key (overrides bond lookup)"))
                     .arg(wait().help("Seconds to wait for Ondrel to connect before sending")));
}

template <class T>
using Read = std::expected<T, ReadError>;

template <class T, class F>
Read<T> read_level(const ArgMatches& m, F&& by_name) {
  Reader top{m};
  std::string_view n = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  const ArgMatches& sm = m.subcommand_matches();
  Reader r{sm};
  std::optional<Read<T>> v = by_name(n, r, sm);
  if (!v) return std::unexpected(zv::args::unrecognized_subcommand_error(n));
  if (!*v) return std::unexpected(v->error());
  return finish_with(r, std::move(**v));
}

Jc2CommonArgs read_common(Reader& r) {
  return {.device_id = r.get<OptText>("device_id"),
          .session_key = r.get<OptText>("session_key"),
          .wait = r.get<std::uint64_t>("wait")};
}

Command mapping_cmd() {
  auto file_args = [](Command c) { return record("Jc2MappingFileArgs", std::move(c), [](Command x) { return std::move(x).arg(file()); }); };
  Command set = record("Jc2MappingSetArgs", sub("set", "Edit common v0.07 top-level mapping switches over BLE"), [](Command c) {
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
  });
  Command bind = record(
      "Jc2MappingBindArgs", sub("bind", "Bind one named JoyCon2 source to one named output target over BLE"), [](Command c) {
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
                    "Target parameter: deadzone for stick directions/axes/IMU-to-Xbox-stick, trigger value for "
                    "digital triggers"))
            .arg(u8("threshold", "Stick-direction threshold percentage for mouse:wheel targets (5..90)"))
            .arg(u8("deadzone",
                    "Deadzone percentage for linear stick-direction mouse X/Y targets or IMU-to-Xbox-stick targets"))
            .arg(flag("append", append_help))
            .arg(flag("dry_run"))
            .arg(flag("readback"));
      });
  Command vector = record(
      "Jc2MappingVectorArgs", sub("vector", "Map one stick direction or button to a mouse movement vector over BLE"),
      [](Command c) {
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
      });
  return branch("mapping", "v0.11 table-driven JoyCon2 mapping commands over BLE INFO control")
      .group(ArgGroup("Mapping"))
      .subcommand(common(sub("get", "Read v0.07 mapping from the Ondrel over BLE")))
      .subcommand(common(sub("reset", "Reset v0.07 mapping to firmware defaults over BLE")))
      .subcommand(file_args(sub("export", "Export v0.07 mapping JSON over BLE")))
      .subcommand(record("Jc2MappingImportArgs", sub("import", "Import v0.07 mapping JSON over BLE"), [](Command c) {
        return std::move(c).arg(file()).arg(flag("dry_run")).arg(flag("readback"));
      }))
      .subcommand(grouped("Jc2MappingValidateArgs", sub("validate", "Validate a v0.07 mapping JSON file locally").arg(file())))
      .subcommand(grouped("Jc2MappingPresetArgs",
                          sub("preset", "Apply a named preset over BLE")
                              .arg(Arg::positional("name").required(true).help("Preset name. Currently: default"))
                              .arg(device_id_opt())
                              .arg(session_key_opt())
                              .arg(flag("dry_run"))
                              .arg(flag("readback"))
                              .arg(wait())))
      .subcommand(file_args(sub("diff", "Diff a mapping JSON file against the Ondrel over BLE")))
      .subcommand(std::move(set))
      .subcommand(std::move(bind))
      .subcommand(std::move(vector));
}

std::optional<Read<Jc2MappingCommand>> read_mapping(std::string_view n, Reader& r, const ArgMatches&) {
  using namespace mapping;
  auto o = [&](std::string_view id) { return r.get<OptText>(id); };
  auto f = [&](std::string_view id) { return r.get<bool>(id); };
  auto s = [&](std::string_view id) { return r.get<std::string>(id); };
  auto b = [&](std::string_view id) { return r.get<OptU8>(id); };
  auto w = [&](std::string_view id) { return r.get<OptI16>(id); };
  auto u = [&] { return r.get<std::uint64_t>("wait"); };
  auto file_args = [&] {
    return Jc2MappingFileArgs{.device_id = o("device_id"), .session_key = o("session_key"), .file = s("file"), .wait = u()};
  };
  if (n == "get") return Jc2MappingCommand{Get{read_common(r)}};
  if (n == "reset") return Jc2MappingCommand{Reset{read_common(r)}};
  if (n == "export") return Jc2MappingCommand{Export{file_args()}};
  if (n == "import")
    return Jc2MappingCommand{Import{{.device_id = o("device_id"),
                                     .session_key = o("session_key"),
                                     .file = s("file"),
                                     .dry_run = f("dry_run"),
                                     .readback = f("readback"),
                                     .wait = u()}}};
  if (n == "validate") return Jc2MappingCommand{Validate{{s("file")}}};
  if (n == "preset")
    return Jc2MappingCommand{Preset{{.name = s("name"),
                                     .device_id = o("device_id"),
                                     .session_key = o("session_key"),
                                     .dry_run = f("dry_run"),
                                     .readback = f("readback"),
                                     .wait = u()}}};
  if (n == "diff") return Jc2MappingCommand{Diff{file_args()}};
  if (n == "set")
    return Jc2MappingCommand{Set{{.device_id = o("device_id"),
                                  .session_key = o("session_key"),
                                  .imu_priority = o("imu_priority"),
                                  .left_buttons = o("left_buttons"),
                                  .right_buttons = o("right_buttons"),
                                  .left_stick = o("left_stick"),
                                  .right_stick = o("right_stick"),
                                  .left_imu = o("left_imu"),
                                  .right_imu = o("right_imu"),
                                  .stick_deadzone = b("stick_deadzone"),
                                  .stab_sensitivity = b("stab_sensitivity"),
                                  .imu_mouse_sensitivity = b("imu_mouse_sensitivity"),
                                  .punch_combo_window_level = b("punch_combo_window_level"),
                                  .punch_haptic = o("punch_haptic"),
                                  .dry_run = f("dry_run"),
                                  .readback = f("readback"),
                                  .wait = u()}}};
  if (n == "bind")
    return Jc2MappingCommand{Bind{{.device_id = o("device_id"),
                                   .session_key = o("session_key"),
                                   .target = s("target"),
                                   .source = s("source"),
                                   .to = s("to"),
                                   .scale = w("scale"),
                                   .value = w("value"),
                                   .sensitivity = w("sensitivity"),
                                   .invert = f("invert"),
                                   .param = b("param"),
                                   .threshold = b("threshold"),
                                   .deadzone = b("deadzone"),
                                   .append = f("append"),
                                   .dry_run = f("dry_run"),
                                   .readback = f("readback"),
                                   .wait = u()}}};
  if (n == "vector")
    return Jc2MappingCommand{Vector{{.device_id = o("device_id"),
                                     .session_key = o("session_key"),
                                     .target = s("target"),
                                     .source = s("source"),
                                     .x = w("x"),
                                     .y = w("y"),
                                     .left = w("left"),
                                     .right = w("right"),
                                     .up = w("up"),
                                     .down = w("down"),
                                     .deadzone = b("deadzone"),
                                     .append = f("append"),
                                     .dry_run = f("dry_run"),
                                     .readback = f("readback"),
                                     .wait = u()}}};
  return std::nullopt;
}

Command imu_channel_cmd() {
  return branch("imu-channel", "Query or switch IMU gesture recognition channel")
      .group(ArgGroup("ImuChannel"))
      .subcommand(common(sub("get", "Query current IMU gesture channel")))
      .subcommand(record("Jc2ImuChannelSetArgs", sub("set", "Set IMU gesture channel and channel-specific sensitivities"),
                         [](Command c) {
                           return std::move(c)
                               .arg(Arg::positional("channel").help(
                                   "Channel: 1/legacy/legacy-punch/punch or 2/directional/stab"))
                               .arg(u8("legacy_punch_sensitivity",
                                       "Channel 1 legacy punch sensitivity: 0 least sensitive, 10 most sensitive"))
                               .arg(u8("stab_sensitivity",
                                       "Channel 2 stab sensitivity: 0 least sensitive, 10 most sensitive"))
                               .arg(flag("readback", readback_help));
                         }));
}

Command imu_aim_cmd() {
  return branch("imu-aim", "Configure IMU aim-as-right-stick control")
      .group(ArgGroup("ImuAim"))
      .subcommand(common(sub("get", "Query current IMU aim config")))
      .subcommand(record("Jc2ImuAimSetArgs", sub("set", "Enable and update IMU aim config"), [](Command c) {
        return std::move(c)
            .arg(text("target", "Target output: both, nspro, or xbox360"))
            .arg(text("source", "Activation source, e.g. right.zr, right.chat, or left.stick.up"))
            .arg(text("mode", mode_help))
            .arg(text("imu_side", side_help))
            .arg(u8("sensitivity", "Sensitivity level for both axes: 1..5 (default level 3 maps to scale 3000)"))
            .arg(u8("sensitivity_x", "X-axis sensitivity level: 1..5"))
            .arg(u8("sensitivity_y", "Y-axis sensitivity level: 1..5"))
            .arg(i16("scale_x", "X-axis raw scale override"))
            .arg(i16("scale_y", "Y-axis raw scale override"))
            .arg(u8("deadzone", "Deadzone percentage, 0..90"))
            .arg(Arg::option("anti_deadzone")
                     .integer(IntKind::u16)
                     .help("Output stick anti-deadzone floor, 0..32767. Default 9000 when unset"))
            .arg(text("invert_x", "Invert X axis: on/off"))
            .arg(text("invert_y", "Invert Y axis: on/off"))
            .arg(flag("readback", readback_help));
      }))
      .subcommand(common(sub("off", "Disable IMU aim")));
}

Command imu_mouse_cmd() {
  return branch("imu-mouse", "Configure IMU gyro mouse control")
      .group(ArgGroup("ImuMouse"))
      .subcommand(common(sub("get", "Query current IMU mouse config")))
      .subcommand(record("Jc2ImuMouseSetArgs", sub("set", "Enable and update IMU mouse config"), [](Command c) {
        return std::move(c)
            .arg(text("source", "Activation source, e.g. right.chat, left.zl, or right.stick.down"))
            .arg(text("mode", mode_help))
            .arg(text("imu_side", side_help))
            .arg(text("sensitivity", "IMU mouse sensitivity: 0..10, or inherit to use mapping setting"))
            .arg(text("invert_x", "Invert X axis: on/off"))
            .arg(text("invert_y", "Invert Y axis: on/off"))
            .arg(flag("readback", readback_help));
      }))
      .subcommand(common(sub("off", "Disable IMU mouse")));
}

template <class Cmd, class SetRead>
std::optional<Read<Cmd>> read_imu(std::string_view n, Reader& r, SetRead&& set) {
  if (n == "get") return Cmd{ImuGet{read_common(r)}};
  if (n == "set") return Cmd{set(r)};
  if constexpr (std::variant_size_v<Cmd> == 3) {
    if (n == "off") return Cmd{ImuOff{read_common(r)}};
  }
  return std::nullopt;
}

template <class Outer, class Inner>
std::optional<Read<Jc2Command>> nest(Read<Inner> e) {
  if (!e) return std::unexpected(e.error());
  return Jc2Command{Outer{std::move(*e)}};
}

std::optional<Read<Jc2Command>> read_top(std::string_view n, Reader& r, const ArgMatches& sm) {
  auto o = [&](std::string_view id) { return r.get<OptText>(id); };
  auto f = [&](std::string_view id) { return r.get<bool>(id); };
  auto s = [&](std::string_view id) { return r.get<std::string>(id); };
  auto u = [&] { return r.get<std::uint64_t>("wait"); };
  if (n == "activate")
    return Jc2Command{
        Activate{{.device_id = o("device_id"), .session_key = o("session_key"), .side = s("side"), .wait = u()}}};
  if (n == "deactivate") return Jc2Command{Deactivate{read_common(r)}};
  if (n == "status") return Jc2Command{Status{read_common(r)}};
  if (n == "detail") return Jc2Command{Detail{read_common(r)}};
  if (n == "family") return Jc2Command{Family{read_common(r)}};
  if (n == "stop-scan") return Jc2Command{StopScan{read_common(r)}};
  if (n == "resume-scan") return Jc2Command{ResumeScan{read_common(r)}};
  if (n == "disconnect")
    return Jc2Command{
        Disconnect{{.device_id = o("device_id"), .session_key = o("session_key"), .side = s("side"), .wait = u()}}};
  if (n == "read-mapping") return Jc2Command{ReadMapping{read_common(r)}};
  if (n == "write-mapping")
    return Jc2Command{
        WriteMapping{{.device_id = o("device_id"), .session_key = o("session_key"), .file = s("file"), .wait = u()}}};
  if (n == "set-mapping")
    return Jc2Command{SetMapping{{.device_id = o("device_id"),
                                  .session_key = o("session_key"),
                                  .fields = r.get<std::vector<std::string>>("fields"),
                                  .file = o("file"),
                                  .wait = u()}}};
  if (n == "mapping") return nest<Mapping>(read_level<Jc2MappingCommand>(sm, read_mapping));
  if (n == "passthrough")
    return Jc2Command{
        Passthrough{{.device_id = o("device_id"), .session_key = o("session_key"), .enable = s("enable"), .wait = u()}}};
  if (n == "imu")
    return Jc2Command{Imu{{.device_id = o("device_id"),
                           .session_key = o("session_key"),
                           .enable = s("enable"),
                           .left = f("left"),
                           .right = f("right"),
                           .both = f("both"),
                           .wait = u()}}};
  if (n == "rumble")
    return Jc2Command{Rumble{{.device_id = o("device_id"),
                              .session_key = o("session_key"),
                              .effect = s("effect"),
                              .side = s("side"),
                              .wait = u()}}};
  if (n == "imu-channel")
    return nest<ImuChannel>(read_level<Jc2ImuChannelCommand>(sm, [](std::string_view k, Reader& rr, const ArgMatches&) {
      return read_imu<Jc2ImuChannelCommand>(k, rr, [](Reader& x) {
        return Jc2ImuChannelSetArgs{.device_id = x.get<OptText>("device_id"),
                                    .session_key = x.get<OptText>("session_key"),
                                    .channel = x.get<OptText>("channel"),
                                    .legacy_punch_sensitivity = x.get<OptU8>("legacy_punch_sensitivity"),
                                    .stab_sensitivity = x.get<OptU8>("stab_sensitivity"),
                                    .readback = x.get<bool>("readback"),
                                    .wait = x.get<std::uint64_t>("wait")};
      });
    }));
  if (n == "imu-aim")
    return nest<ImuAim>(read_level<Jc2ImuAimCommand>(sm, [](std::string_view k, Reader& rr, const ArgMatches&) {
      return read_imu<Jc2ImuAimCommand>(k, rr, [](Reader& x) {
        return Jc2ImuAimSetArgs{.device_id = x.get<OptText>("device_id"),
                                .session_key = x.get<OptText>("session_key"),
                                .target = x.get<OptText>("target"),
                                .source = x.get<OptText>("source"),
                                .mode = x.get<OptText>("mode"),
                                .imu_side = x.get<OptText>("imu_side"),
                                .sensitivity = x.get<OptU8>("sensitivity"),
                                .sensitivity_x = x.get<OptU8>("sensitivity_x"),
                                .sensitivity_y = x.get<OptU8>("sensitivity_y"),
                                .scale_x = x.get<OptI16>("scale_x"),
                                .scale_y = x.get<OptI16>("scale_y"),
                                .deadzone = x.get<OptU8>("deadzone"),
                                .anti_deadzone = x.get<std::optional<std::uint16_t>>("anti_deadzone"),
                                .invert_x = x.get<OptText>("invert_x"),
                                .invert_y = x.get<OptText>("invert_y"),
                                .readback = x.get<bool>("readback"),
                                .wait = x.get<std::uint64_t>("wait")};
      });
    }));
  if (n == "imu-mouse")
    return nest<ImuMouse>(read_level<Jc2ImuMouseCommand>(sm, [](std::string_view k, Reader& rr, const ArgMatches&) {
      return read_imu<Jc2ImuMouseCommand>(k, rr, [](Reader& x) {
        return Jc2ImuMouseSetArgs{.device_id = x.get<OptText>("device_id"),
                                  .session_key = x.get<OptText>("session_key"),
                                  .source = x.get<OptText>("source"),
                                  .mode = x.get<OptText>("mode"),
                                  .imu_side = x.get<OptText>("imu_side"),
                                  .sensitivity = x.get<OptText>("sensitivity"),
                                  .invert_x = x.get<OptText>("invert_x"),
                                  .invert_y = x.get<OptText>("invert_y"),
                                  .readback = x.get<bool>("readback"),
                                  .wait = x.get<std::uint64_t>("wait")};
      });
    }));
  return std::nullopt;
}

}  // namespace

Command add_jc2_subcommands(Command jc2) {
  const char* enable_help = "on | off";
  auto side = [](const char* help) { return text("side", help).default_value("both"); };
  return std::move(jc2)
      .group(ArgGroup("Jc2"))
      .subcommand(record("Jc2ActivateArgs", sub("activate", "Activate JC2 and start scanning (default: both sides)"),
                         [&](Command c) { return std::move(c).arg(side("Which side to scan: both (default) | left | right")); }))
      .subcommand(common(sub("deactivate", "Deactivate JC2 and disconnect all JoyCon2 devices")))
      .subcommand(common(sub("status", "Query current JC2 state machine state")))
      .subcommand(common(sub("detail", "Query full JC2 connection details (battery, RSSI, color, passthrough)")))
      .subcommand(common(sub("family", "Query current left/right parser family")))
      .subcommand(common(sub("stop-scan", "Stop scanning for 2nd JoyCon2 (ONE_SCANNING \xE2\x86\x92 ONE_IDLE)")))
      .subcommand(common(sub("resume-scan", "Resume scanning for 2nd JoyCon2 (ONE_IDLE \xE2\x86\x92 ONE_SCANNING)")))
      .subcommand(record("Jc2DisconnectArgs", sub("disconnect", "Disconnect a specific side (left / right / both)"),
                         [&](Command c) { return std::move(c).arg(side("Which side to disconnect: left | right | both")); }))
      .subcommand(common(sub("read-mapping", "Read the current JC2 mapping over BLE INFO control")))
      .subcommand(record("Jc2WriteMappingArgs", sub("write-mapping", "Write a JC2 mapping JSON file over BLE INFO control"),
                         [](Command c) { return std::move(c).arg(file().help("Path to a full 45-field mapping JSON file")); }))
      .subcommand(record(
          "Jc2SetMappingArgs", sub("set-mapping", "Patch one or more JC2 mapping fields over BLE INFO control"),
          [](Command c) {
            return std::move(c)
                .arg(Arg::option("fields")
                         .long_name("field")
                         .value_name("NAME=VALUE")
                         .multiple(true)
                         .help("Set individual mapping field, e.g. --field km_a_keycode=8. May be repeated"))
                .arg(Arg::option("file").path().help(
                    "Optionally also load a JSON file as additional patch (merged before --fields)"));
          }))
      .subcommand(mapping_cmd())
      .subcommand(record("Jc2PassthroughArgs",
                         sub("passthrough", "Request raw JC2 frame passthrough if the firmware supports 0x8C push events"),
                         [&](Command c) { return std::move(c).arg(Arg::positional("enable").required(true).help(enable_help)); }))
      .subcommand(record("Jc2ImuArgs", sub("imu", "Enable or disable JoyCon2 IMU output"), [&](Command c) {
        return std::move(c)
            .arg(Arg::positional("enable").required(true).help(enable_help))
            .arg(flag("left", "Target left JoyCon2 only").conflicts_with("right").conflicts_with("both"))
            .arg(flag("right", "Target right JoyCon2 only").conflicts_with("left").conflicts_with("both"))
            .arg(flag("both", "Target both JoyCon2 controllers").conflicts_with("left").conflicts_with("right"));
      }))
      .subcommand(record("Jc2RumbleArgs", sub("rumble", "Trigger JoyCon2 sample haptic feedback"), [](Command c) {
        return std::move(c)
            .arg(text("effect", "Haptic effect: short, long, or stop").default_value("short"))
            .arg(text("side", "Target side: left, right, or both").default_value("both"));
      }))
      .subcommand(imu_channel_cmd())
      .subcommand(imu_aim_cmd())
      .subcommand(imu_mouse_cmd());
}

std::expected<Jc2Command, ReadError> read_jc2(const ArgMatches& jc2) { return read_level<Jc2Command>(jc2, read_top); }

}  // namespace zv::cli::commands::ble::jc2
