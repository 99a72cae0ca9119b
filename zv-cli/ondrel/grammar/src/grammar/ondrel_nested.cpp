#include <zv/cli/ondrel/grammar/ondrel_nested.hpp>

#include <zv/cli/jc2/grammar/jc2_options.hpp>

namespace zv::cli::commands::ondrel {

using namespace zv::cli::grammar_kit;
using namespace zv::cli::grammar_kit::jc2_options;

namespace {

constexpr const char* device_help = "Ondrel device ID or serial number";
constexpr const char* macro_device_help = "Ondrel device ID or serial number. Defaults to the bound/only connected Ondrel";

Arg device(const char* help = nullptr) {
  Arg a = Arg::option("device_id");
  if (help) a.help(help);
  return a;
}
Arg json(const char* help = nullptr) {
  Arg a = Arg::flag("json");
  if (help) a.help(help);
  return a;
}
Arg u16(std::string id, std::string def, const char* help) {
  return Arg::option(std::move(id)).integer(IntKind::u16).default_value(std::move(def)).help(help);
}

// The device record with both of its help texts; every use of it shows them.
Command jc2_device(Command c) {
  return grouped("Jc2DeviceArgs", std::move(c).arg(device(device_help)).arg(json("Output as JSON")));
}

template <class T>
using Read = std::expected<T, ReadError>;

jc2::Jc2DeviceArgs read_device(Reader& r) {
  return {.device_id = r.get<OptText>("device_id"), .json = r.get<bool>("json")};
}

// ---- jc2 mapping ------------------------------------------------------------------

// How a record reaches the adapter over USB: the device id, and whether to answer in JSON.
template <class T>
T over_usb(Reader& r, T v) {
  v.device_id = r.get<OptText>("device_id");
  v.json = r.get<bool>("json");
  return v;
}

Command mapping_cmd() {
  // The device id first and --json last around the shared options.
  auto usb = [](std::string record, Command c, Command (*options)(Command)) {
    return grouped(std::move(record), options(std::move(c).arg(device())).arg(json()));
  };
  Command set = usb("Jc2MappingSetArgs", sub("set", "Edit common v0.07 top-level mapping switches"), mapping_set_options);
  Command bind = usb("Jc2MappingBindArgs", sub("bind", "Bind one named JoyCon2 source to one named output target"),
                     mapping_bind_options);
  Command vector = usb("Jc2MappingVectorArgs",
                       sub("vector", "Map one stick direction or button to a mouse movement vector"),
                       mapping_vector_options);
  auto device_only = [](Command c) { return grouped("Jc2MappingDeviceArgs", std::move(c).arg(device()).arg(json())); };
  auto file_args = [](Command c) {
    return grouped("Jc2MappingFileArgs", std::move(c).arg(device()).arg(file()).arg(json()));
  };
  return branch("mapping", "v0.11 table-driven JoyCon2 mapping commands")
      .group(ArgGroup("Mapping"))
      .subcommand(device_only(sub("get", "Read v0.07 mapping from the Ondrel")))
      .subcommand(device_only(sub("reset", "Reset v0.07 mapping to firmware defaults")))
      .subcommand(file_args(sub("export", "Export v0.07 mapping JSON from the Ondrel")))
      .subcommand(grouped("Jc2MappingImportArgs", sub("import", "Import v0.07 mapping JSON to the Ondrel")
                                                      .arg(device())
                                                      .arg(file())
                                                      .arg(flag("dry_run"))
                                                      .arg(flag("readback"))
                                                      .arg(json())))
      .subcommand(grouped("Jc2MappingValidateArgs",
                          sub("validate", "Validate a v0.07 mapping JSON file locally").arg(file()).arg(json())))
      .subcommand(grouped("Jc2MappingPresetArgs",
                          sub("preset", "Apply a named preset")
                              .arg(Arg::positional("name").required(true).help("Preset name. Currently: default"))
                              .arg(device())
                              .arg(flag("dry_run"))
                              .arg(flag("readback"))
                              .arg(json())))
      .subcommand(file_args(sub("diff", "Diff a mapping JSON file against the device")))
      .subcommand(std::move(set))
      .subcommand(std::move(bind))
      .subcommand(std::move(vector));
}

std::optional<Read<jc2::Jc2MappingCommand>> read_mapping(std::string_view n, Reader& r, const ArgMatches&) {
  using namespace jc2;
  using namespace jc2::mapping;
  auto f = [&](std::string_view id) { return r.get<bool>(id); };
  auto s = [&](std::string_view id) { return r.get<std::string>(id); };
  auto file_args = [&] { return over_usb(r, Jc2MappingFileArgs{.file = s("file")}); };
  if (n == "get") return Jc2MappingCommand{Get{read_device(r)}};
  if (n == "reset") return Jc2MappingCommand{Reset{read_device(r)}};
  if (n == "export") return Jc2MappingCommand{Export{file_args()}};
  if (n == "import")
    return Jc2MappingCommand{Import{over_usb(
        r, Jc2MappingImportArgs{.file = s("file"), .dry_run = f("dry_run"), .readback = f("readback")})}};
  if (n == "validate") return Jc2MappingCommand{Validate{{.file = s("file"), .json = f("json")}}};
  if (n == "preset")
    return Jc2MappingCommand{Preset{over_usb(
        r, Jc2MappingPresetArgs{.name = s("name"), .dry_run = f("dry_run"), .readback = f("readback")})}};
  if (n == "diff") return Jc2MappingCommand{Diff{file_args()}};
  if (n == "set") return Jc2MappingCommand{Set{over_usb(r, read_mapping_set<Jc2MappingSetArgs>(r))}};
  if (n == "bind") return Jc2MappingCommand{Bind{over_usb(r, read_mapping_bind<Jc2MappingBindArgs>(r))}};
  if (n == "vector") return Jc2MappingCommand{Vector{over_usb(r, read_mapping_vector<Jc2MappingVectorArgs>(r))}};
  return std::nullopt;
}

// ---- jc2 IMU settings ------------------------------------------------------------


Command imu_channel_cmd() {
  return branch("imu-channel", "Query or switch IMU gesture recognition channel")
      .group(ArgGroup("ImuChannel"))
      .subcommand(jc2_device(sub("get", "Query current IMU gesture channel")))
      .subcommand(grouped("Jc2ImuChannelSetArgs",
                          imu_channel_set_options(sub("set", "Set IMU gesture channel and sensitivity").arg(device(device_help)))
                              .arg(json("Output as JSON"))));
}

Command imu_aim_cmd() {
  return branch("imu-aim", "Configure IMU aim-as-right-stick control")
      .group(ArgGroup("ImuAim"))
      .subcommand(jc2_device(sub("get", "Query current IMU aim config")))
      .subcommand(grouped("Jc2ImuAimSetArgs",
                          imu_aim_set_options(sub("set", "Enable and update IMU aim config").arg(device(device_help)))
                              .arg(json("Output as JSON"))))
      .subcommand(jc2_device(sub("off", "Disable IMU aim")));
}

Command imu_mouse_cmd() {
  return branch("imu-mouse", "Configure IMU gyro mouse control")
      .group(ArgGroup("ImuMouse"))
      .subcommand(jc2_device(sub("get", "Query current IMU mouse config")))
      .subcommand(grouped("Jc2ImuMouseSetArgs",
                          imu_mouse_set_options(sub("set", "Enable and update IMU mouse config").arg(device(device_help)))
                              .arg(json("Output as JSON"))))
      .subcommand(jc2_device(sub("off", "Disable IMU mouse")));
}

template <class Cmd>
std::optional<Read<Cmd>> read_imu_group(std::string_view n, Reader& r, bool has_off,
                                        std::optional<Cmd> (*set)(Reader&)) {
  if (n == "get") return Cmd{jc2::ImuGet{read_device(r)}};
  if (n == "set") return *set(r);
  if (has_off && n == "off") {
    if constexpr (std::variant_size_v<Cmd> == 3) return Cmd{jc2::ImuOff{read_device(r)}};
  }
  return std::nullopt;
}

std::optional<jc2::Jc2ImuChannelCommand> channel_set(Reader& r) {
  return jc2::Jc2ImuChannelCommand{over_usb(r, read_imu_channel_set<jc2::Jc2ImuChannelSetArgs>(r))};
}
std::optional<jc2::Jc2ImuAimCommand> aim_set(Reader& r) {
  return jc2::Jc2ImuAimCommand{over_usb(r, read_imu_aim_set<jc2::Jc2ImuAimSetArgs>(r))};
}
std::optional<jc2::Jc2ImuMouseCommand> mouse_set(Reader& r) {
  return jc2::Jc2ImuMouseCommand{over_usb(r, read_imu_mouse_set<jc2::Jc2ImuMouseSetArgs>(r))};
}

template <class Outer, class Inner>
std::optional<Read<OndrelJc2Command>> nest(Read<Inner> e) {
  if (!e) return std::unexpected(e.error());
  return OndrelJc2Command{Outer{std::move(*e)}};
}

std::optional<Read<OndrelJc2Command>> read_jc2(std::string_view n, Reader& r, const ArgMatches& sm) {
  using namespace jc2;
  auto o = [&](std::string_view id) { return r.get<OptText>(id); };
  auto f = [&](std::string_view id) { return r.get<bool>(id); };
  auto s = [&](std::string_view id) { return r.get<std::string>(id); };
  if (n == "activate")
    return OndrelJc2Command{Activate{{.device_id = o("device_id"), .target = s("target"), .json = f("json")}}};
  if (n == "deactivate") return OndrelJc2Command{Deactivate{read_device(r)}};
  if (n == "status") return OndrelJc2Command{Status{read_device(r)}};
  if (n == "detail") return OndrelJc2Command{Detail{read_device(r)}};
  if (n == "family") return OndrelJc2Command{Family{read_device(r)}};
  if (n == "disconnect") return OndrelJc2Command{Disconnect{over_usb(r, Jc2DisconnectArgs{.side = s("side")})}};
  if (n == "stop-scan") return OndrelJc2Command{StopScan{read_device(r)}};
  if (n == "resume-scan") return OndrelJc2Command{ResumeScan{read_device(r)}};
  if (n == "read-mapping") return OndrelJc2Command{ReadMapping{read_device(r)}};
  if (n == "write-mapping")
    return OndrelJc2Command{WriteMapping{over_usb(r, Jc2WriteMappingArgs{.file = s("file")})}};
  if (n == "set-mapping")
    return OndrelJc2Command{
        SetMapping{over_usb(r, Jc2SetMappingArgs{.fields = r.get<std::vector<std::string>>("fields")})}};
  if (n == "mapping") return nest<Mapping>(read_level<Jc2MappingCommand>(sm, read_mapping));
  if (n == "passthrough")
    return OndrelJc2Command{Passthrough{{.action = s("action"),
                                         .device_id = o("device_id"),
                                         .duration = r.get<std::uint64_t>("duration"),
                                         .format = s("format"),
                                         .json = f("json")}}};
  if (n == "imu")
    return OndrelJc2Command{Imu{{.action = s("action"),
                                 .device_id = o("device_id"),
                                 .left = f("left"),
                                 .right = f("right"),
                                 .both = f("both"),
                                 .json = f("json")}}};
  if (n == "rumble")
    return OndrelJc2Command{Rumble{over_usb(r, Jc2RumbleArgs{.effect = s("effect"), .side = s("side")})}};
  if (n == "imu-channel")
    return nest<ImuChannel>(read_level<Jc2ImuChannelCommand>(sm, [](std::string_view k, Reader& rr, const ArgMatches&) {
      return read_imu_group<Jc2ImuChannelCommand>(k, rr, false, channel_set);
    }));
  if (n == "imu-aim")
    return nest<ImuAim>(read_level<Jc2ImuAimCommand>(sm, [](std::string_view k, Reader& rr, const ArgMatches&) {
      return read_imu_group<Jc2ImuAimCommand>(k, rr, true, aim_set);
    }));
  if (n == "imu-mouse")
    return nest<ImuMouse>(read_level<Jc2ImuMouseCommand>(sm, [](std::string_view k, Reader& rr, const ArgMatches&) {
      return read_imu_group<Jc2ImuMouseCommand>(k, rr, true, mouse_set);
    }));
  return std::nullopt;
}

}  // namespace

namespace macros {

Command macro_get_arguments(Command own) { return macro_device_arguments(std::move(own).alias("print")); }

Command macro_device_arguments(Command own) {
  return grouped("MacroDeviceArgs", std::move(own).arg(device(macro_device_help)).arg(json()));
}

std::expected<MacroDeviceArgs, ReadError> read_macro_device(const ArgMatches& c) {
  Reader r{c};
  return finish_with(r, MacroDeviceArgs{.device_id = r.get<OptText>("device_id"), .json = r.get<bool>("json")});
}

Command macro_show_arguments(Command own) {
  return grouped("MacroShowArgs",
                 std::move(own)
                     .arg(Arg::positional("name").required(true).help("Macro name or numeric macro_id"))
                     .arg(device())
                     .arg(json()));
}

std::expected<MacroShowArgs, ReadError> read_macro_show(const ArgMatches& show) {
  Reader r{show};
  return finish_with(r, MacroShowArgs{.name = r.get<std::string>("name"),
                                      .device_id = r.get<OptText>("device_id"),
                                      .json = r.get<bool>("json")});
}

Command macro_set_arguments(Command own) {
  return grouped(
      "MacroSetArgs",
      std::move(own)
          .arg(
              Arg::positional("name").required(true).help("User-facing macro name. Stored as a stable 16-bit macro_id"))
          .arg(text("trigger", "Native trigger, e.g. key.space, space, mouse.left, mod.ctrl").required(true))
          .arg(text("target", "Target output mode: kbm, nspro, or xbox360").default_value("kbm"))
          .arg(text("tap", "Native tap output, e.g. key.space, mouse.left, mod.shift").required(true).multiple(true))
          .arg(device(macro_device_help))
          .arg(u16("tap_ms", "40", "Tap pressed-frame duration"))
          .arg(u16("gap_ms", "20", "Neutral frame after tap"))
          .arg(u8("deadzone", "JoyCon2 stick-direction trigger deadzone percentage"))
          .arg(u8("threshold", "Xbox LT/RT trigger-source threshold"))
          .arg(text("on", "Trigger activator: press, release, or hold").default_value("press"))
          .arg(u16("hold_ms", "500", "Hold activation threshold"))
          .arg(flag("passthrough", "Let the trigger source also pass through normal JoyCon2 mapping"))
          .arg(flag("readback", "Print readback after writing"))
          .arg(flag("dry_run", "Print the config without writing it"))
          .arg(json()));
}

std::expected<MacroSetArgs, ReadError> read_macro_set(const ArgMatches& set) {
  Reader r{set};
  return finish_with(r, MacroSetArgs{.name = r.get<std::string>("name"),
                                     .trigger = r.get<std::string>("trigger"),
                                     .target = r.get<std::string>("target"),
                                     .tap = r.get<std::vector<std::string>>("tap"),
                                     .device_id = r.get<OptText>("device_id"),
                                     .tap_ms = r.get<std::uint16_t>("tap_ms"),
                                     .gap_ms = r.get<std::uint16_t>("gap_ms"),
                                     .deadzone = r.get<OptU8>("deadzone"),
                                     .threshold = r.get<OptU8>("threshold"),
                                     .on = r.get<std::string>("on"),
                                     .hold_ms = r.get<std::uint16_t>("hold_ms"),
                                     .passthrough = r.get<bool>("passthrough"),
                                     .readback = r.get<bool>("readback"),
                                     .dry_run = r.get<bool>("dry_run"),
                                     .json = r.get<bool>("json")});
}

Command macro_reset_arguments(Command own) {
  return grouped("MacroResetArgs", std::move(own).arg(device()).arg(flag("readback")).arg(json()));
}

std::expected<MacroResetArgs, ReadError> read_macro_reset(const ArgMatches& reset) {
  Reader r{reset};
  return finish_with(r, MacroResetArgs{.device_id = r.get<OptText>("device_id"),
                                       .readback = r.get<bool>("readback"),
                                       .json = r.get<bool>("json")});
}

Command macro_file_arguments(Command own) {
  return grouped("MacroFileDeviceArgs", std::move(own).arg(device()).arg(file()).arg(json()));
}

std::expected<MacroFileDeviceArgs, ReadError> read_macro_file(const ArgMatches& c) {
  Reader r{c};
  return finish_with(r, MacroFileDeviceArgs{.device_id = r.get<OptText>("device_id"),
                                            .file = r.get<std::string>("file"),
                                            .json = r.get<bool>("json")});
}

Command macro_import_arguments(Command own) {
  return grouped("MacroImportArgs",
                 std::move(own)
                     .arg(device())
                     .arg(file())
                     .arg(flag("dry_run"))
                     .arg(flag("readback"))
                     .arg(flag("merge", "Merge file macros into the current device config instead of replacing it"))
                     .arg(json()));
}

std::expected<MacroImportArgs, ReadError> read_macro_import(const ArgMatches& c) {
  Reader r{c};
  return finish_with(r, MacroImportArgs{.device_id = r.get<OptText>("device_id"),
                                        .file = r.get<std::string>("file"),
                                        .dry_run = r.get<bool>("dry_run"),
                                        .readback = r.get<bool>("readback"),
                                        .merge = r.get<bool>("merge"),
                                        .json = r.get<bool>("json")});
}

Command macro_validate_arguments(Command own) {
  return grouped(
      "MacroValidateArgs",
      std::move(own)
          .arg(file())
          .arg(flag("for_device", "Validate against the v0.12 firmware write target, not just profile draft rules"))
          .arg(json()));
}

std::expected<MacroValidateArgs, ReadError> read_macro_validate(const ArgMatches& validate) {
  Reader r{validate};
  return finish_with(
      r, MacroValidateArgs{
             .file = r.get<std::string>("file"), .for_device = r.get<bool>("for_device"), .json = r.get<bool>("json")});
}

}  // namespace macros

Command add_ondrel_jc2_subcommands(Command c) {
  const char* action_help = "Action: on or off";
  return std::move(c)
      .subcommand(grouped("Jc2ActivateArgs",
                          sub("activate", "Activate JoyCon2 mode (OFF -> SCANNING)")
                              .arg(device(device_help))
                              .arg(text("target", "Scan target: both, left, or right").default_value("both"))
                              .arg(json("Output as JSON"))))
      .subcommand(jc2_device(sub("deactivate", "Deactivate JoyCon2 mode (any -> OFF)")))
      .subcommand(jc2_device(sub("status", "Query current JC2 mode state")))
      .subcommand(jc2_device(sub("detail", "Query detailed JC2 status (14-byte snapshot as JSON)")))
      .subcommand(jc2_device(sub("family", "Query current left/right parser family")))
      .subcommand(grouped("Jc2DisconnectArgs",
                          sub("disconnect", "Disconnect a specific JoyCon2 side")
                              .arg(device())
                              .arg(text("side", "Side to disconnect: left, right, or both").default_value("both"))
                              .arg(json())))
      .subcommand(jc2_device(sub("stop-scan", "Stop scanning for second JoyCon2")))
      .subcommand(jc2_device(sub("resume-scan", "Resume scanning for second JoyCon2")))
      .subcommand(jc2_device(sub("read-mapping", "Read current button mapping configuration")))
      .subcommand(grouped("Jc2WriteMappingArgs",
                          sub("write-mapping", "Write button mapping configuration from JSON file")
                              .arg(device())
                              .arg(file().help("Path to mapping configuration JSON file"))
                              .arg(json())))
      .subcommand(grouped("Jc2SetMappingArgs",
                          sub("set-mapping", "Set individual mapping fields (read-modify-write)")
                              .arg(device())
                              .arg(Arg::option("fields")
                                       .long_name("field")
                                       .value_name("NAME=VALUE")
                                       .multiple(true)
                                       .help("Field to set, e.g. --field km_lstick_up=26 (may be repeated)"))
                              .arg(json())))
      .subcommand(mapping_cmd())
      .subcommand(grouped("Jc2PassthroughArgs",
                          sub("passthrough", "Control raw data passthrough mode")
                              .arg(Arg::positional("action").required(true).help(action_help))
                              .arg(device())
                              .arg(u64_opt("duration", "0").help("Duration in seconds (0 = until Ctrl+C)"))
                              .arg(text("format", "Output format: hex or json").default_value("hex"))
                              .arg(json())))
      .subcommand(grouped("Jc2ImuArgs",
                          imu_side_flags(sub("imu", "Enable or disable JoyCon2 IMU output")
                                             .arg(Arg::positional("action").required(true).help(action_help))
                                             .arg(device()))
                              .arg(json())))
      .subcommand(grouped("Jc2RumbleArgs",
                          rumble_options(sub("rumble", "Trigger JoyCon2 sample haptic feedback").arg(device()))
                              .arg(json())))
      .subcommand(imu_channel_cmd())
      .subcommand(imu_aim_cmd())
      .subcommand(imu_mouse_cmd());
}

std::expected<OndrelJc2Command, ReadError> read_ondrel_jc2(const ArgMatches& m) {
  return read_level<OndrelJc2Command>(m, read_jc2);
}

}  // namespace zv::cli::commands::ondrel
