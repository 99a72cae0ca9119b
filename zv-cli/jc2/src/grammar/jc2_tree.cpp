#include <zv/cli/jc2/grammar/jc2_tree.hpp>

#include <zv/cli/jc2/grammar/jc2_options.hpp>

namespace zv::cli::commands::ble::jc2 {

using namespace zv::cli::grammar_kit;
using namespace zv::cli::grammar_kit::jc2_options;

namespace {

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

Jc2CommonArgs read_common(Reader& r) {
  return {.device_id = r.get<OptText>("device_id"),
          .session_key = r.get<OptText>("session_key"),
          .wait = r.get<std::uint64_t>("wait")};
}

// How a record reaches the adapter over BLE: the device id, the session key and the wait.
template <class T>
T over_ble(Reader& r, T v) {
  v.device_id = r.get<OptText>("device_id");
  v.session_key = r.get<OptText>("session_key");
  v.wait = r.get<std::uint64_t>("wait");
  return v;
}

Command mapping_cmd() {
  auto file_args = [](Command c) { return record("Jc2MappingFileArgs", std::move(c), [](Command x) { return std::move(x).arg(file()); }); };
  Command set = record("Jc2MappingSetArgs", sub("set", "Edit common v0.07 top-level mapping switches over BLE"),
                       mapping_set_options);
  Command bind = record("Jc2MappingBindArgs",
                        sub("bind", "Bind one named JoyCon2 source to one named output target over BLE"),
                        mapping_bind_options);
  Command vector = record("Jc2MappingVectorArgs",
                          sub("vector", "Map one stick direction or button to a mouse movement vector over BLE"),
                          mapping_vector_options);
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
  auto f = [&](std::string_view id) { return r.get<bool>(id); };
  auto s = [&](std::string_view id) { return r.get<std::string>(id); };
  auto file_args = [&] { return over_ble(r, Jc2MappingFileArgs{.file = s("file")}); };
  if (n == "get") return Jc2MappingCommand{Get{read_common(r)}};
  if (n == "reset") return Jc2MappingCommand{Reset{read_common(r)}};
  if (n == "export") return Jc2MappingCommand{Export{file_args()}};
  if (n == "import")
    return Jc2MappingCommand{Import{over_ble(
        r, Jc2MappingImportArgs{.file = s("file"), .dry_run = f("dry_run"), .readback = f("readback")})}};
  if (n == "validate") return Jc2MappingCommand{Validate{{s("file")}}};
  if (n == "preset")
    return Jc2MappingCommand{Preset{over_ble(
        r, Jc2MappingPresetArgs{.name = s("name"), .dry_run = f("dry_run"), .readback = f("readback")})}};
  if (n == "diff") return Jc2MappingCommand{Diff{file_args()}};
  if (n == "set") return Jc2MappingCommand{Set{over_ble(r, read_mapping_set<Jc2MappingSetArgs>(r))}};
  if (n == "bind") return Jc2MappingCommand{Bind{over_ble(r, read_mapping_bind<Jc2MappingBindArgs>(r))}};
  if (n == "vector") return Jc2MappingCommand{Vector{over_ble(r, read_mapping_vector<Jc2MappingVectorArgs>(r))}};
  return std::nullopt;
}

Command imu_channel_cmd() {
  return branch("imu-channel", "Query or switch IMU gesture recognition channel")
      .group(ArgGroup("ImuChannel"))
      .subcommand(common(sub("get", "Query current IMU gesture channel")))
      .subcommand(record("Jc2ImuChannelSetArgs", sub("set", "Set IMU gesture channel and channel-specific sensitivities"),
                         imu_channel_set_options));
}

Command imu_aim_cmd() {
  return branch("imu-aim", "Configure IMU aim-as-right-stick control")
      .group(ArgGroup("ImuAim"))
      .subcommand(common(sub("get", "Query current IMU aim config")))
      .subcommand(record("Jc2ImuAimSetArgs", sub("set", "Enable and update IMU aim config"), imu_aim_set_options))
      .subcommand(common(sub("off", "Disable IMU aim")));
}

Command imu_mouse_cmd() {
  return branch("imu-mouse", "Configure IMU gyro mouse control")
      .group(ArgGroup("ImuMouse"))
      .subcommand(common(sub("get", "Query current IMU mouse config")))
      .subcommand(record("Jc2ImuMouseSetArgs", sub("set", "Enable and update IMU mouse config"), imu_mouse_set_options))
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
  if (n == "disconnect") return Jc2Command{Disconnect{over_ble(r, Jc2DisconnectArgs{.side = s("side")})}};
  if (n == "read-mapping") return Jc2Command{ReadMapping{read_common(r)}};
  if (n == "write-mapping") return Jc2Command{WriteMapping{over_ble(r, Jc2WriteMappingArgs{.file = s("file")})}};
  if (n == "set-mapping") {
    Jc2SetMappingArgs a;
    a.fields = r.get<std::vector<std::string>>("fields");
    a.file = o("file");
    return Jc2Command{SetMapping{over_ble(r, std::move(a))}};
  }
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
  if (n == "rumble") return Jc2Command{Rumble{over_ble(r, Jc2RumbleArgs{.effect = s("effect"), .side = s("side")})}};
  if (n == "imu-channel")
    return nest<ImuChannel>(read_level<Jc2ImuChannelCommand>(sm, [](std::string_view k, Reader& rr, const ArgMatches&) {
      return read_imu<Jc2ImuChannelCommand>(k, rr, [](Reader& x) { return over_ble(x, read_imu_channel_set<Jc2ImuChannelSetArgs>(x)); });
    }));
  if (n == "imu-aim")
    return nest<ImuAim>(read_level<Jc2ImuAimCommand>(sm, [](std::string_view k, Reader& rr, const ArgMatches&) {
      return read_imu<Jc2ImuAimCommand>(k, rr, [](Reader& x) { return over_ble(x, read_imu_aim_set<Jc2ImuAimSetArgs>(x)); });
    }));
  if (n == "imu-mouse")
    return nest<ImuMouse>(read_level<Jc2ImuMouseCommand>(sm, [](std::string_view k, Reader& rr, const ArgMatches&) {
      return read_imu<Jc2ImuMouseCommand>(k, rr, [](Reader& x) { return over_ble(x, read_imu_mouse_set<Jc2ImuMouseSetArgs>(x)); });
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
        return imu_side_flags(std::move(c).arg(Arg::positional("enable").required(true).help(enable_help)));
      }))
      .subcommand(record("Jc2RumbleArgs", sub("rumble", "Trigger JoyCon2 sample haptic feedback"), rumble_options))
      .subcommand(imu_channel_cmd())
      .subcommand(imu_aim_cmd())
      .subcommand(imu_mouse_cmd());
}

std::expected<Jc2Command, ReadError> read_jc2(const ArgMatches& jc2) { return read_level<Jc2Command>(jc2, read_top); }

}  // namespace zv::cli::commands::ble::jc2
