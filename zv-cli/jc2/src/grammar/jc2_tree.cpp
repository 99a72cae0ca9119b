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

// How a record reaches the adapter over BLE: the device id, the session key and the wait.
template <class T>
T over_ble(Reader& r, T v) {
  v.device_id = r.get<OptText>("device_id");
  v.session_key = r.get<OptText>("session_key");
  v.wait = r.get<std::uint64_t>("wait");
  return v;
}

// The record that `fill` reads from `own`, then the link.
template <class T, class Fill>
std::expected<T, ReadError> read_over_ble(const ArgMatches& own, Fill&& fill) {
  Reader r{own};
  T v = fill(r);
  return finish(r, over_ble(r, std::move(v)));
}

Command side_arg(Command c, const char* help) { return std::move(c).arg(text("side", help).default_value("both")); }

constexpr const char* enable_help = "on | off";

}  // namespace

Command common_arguments(Command own) {
  return grouped("Jc2CommonArgs",
                 std::move(own)
                     .arg(device_id_opt().help("Bonded Ondrel Device ID (16 hex chars), e.g. `5c49f7fee1ccb533`"))
                     .arg(session_key_opt().help("Raw 16-hex session key (overrides bond lookup)"))
                     .arg(wait().help("Seconds to wait for Ondrel to connect before sending")));
}

std::expected<Jc2CommonArgs, ReadError> read_common(const ArgMatches& own) {
  return read_over_ble<Jc2CommonArgs>(own, [](Reader&) { return Jc2CommonArgs{}; });
}

Command activate_arguments(Command own) {
  return record("Jc2ActivateArgs", std::move(own),
                [](Command c) { return side_arg(std::move(c), "Which side to scan: both (default) | left | right"); });
}

std::expected<Jc2ActivateArgs, ReadError> read_activate(const ArgMatches& own) {
  return read_over_ble<Jc2ActivateArgs>(own,
                                        [](Reader& r) { return Jc2ActivateArgs{.side = r.get<std::string>("side")}; });
}

Command disconnect_arguments(Command own) {
  return record("Jc2DisconnectArgs", std::move(own),
                [](Command c) { return side_arg(std::move(c), "Which side to disconnect: left | right | both"); });
}

std::expected<Jc2DisconnectArgs, ReadError> read_disconnect(const ArgMatches& own) {
  return read_over_ble<Jc2DisconnectArgs>(
      own, [](Reader& r) { return Jc2DisconnectArgs{.side = r.get<std::string>("side")}; });
}

Command write_mapping_arguments(Command own) {
  return record("Jc2WriteMappingArgs", std::move(own),
                [](Command c) { return std::move(c).arg(file().help("Path to a full 45-field mapping JSON file")); });
}

std::expected<Jc2WriteMappingArgs, ReadError> read_write_mapping(const ArgMatches& own) {
  return read_over_ble<Jc2WriteMappingArgs>(
      own, [](Reader& r) { return Jc2WriteMappingArgs{.file = r.get<std::string>("file")}; });
}

Command set_mapping_arguments(Command own) {
  return record("Jc2SetMappingArgs", std::move(own), [](Command c) {
    return std::move(c)
        .arg(Arg::option("fields")
                 .long_name("field")
                 .value_name("NAME=VALUE")
                 .multiple(true)
                 .help("Set individual mapping field, e.g. --field km_a_keycode=8. May be repeated"))
        .arg(Arg::option("file").path().help(
            "Optionally also load a JSON file as additional patch (merged before --fields)"));
  });
}

std::expected<Jc2SetMappingArgs, ReadError> read_set_mapping(const ArgMatches& own) {
  return read_over_ble<Jc2SetMappingArgs>(own, [](Reader& r) {
    Jc2SetMappingArgs a;
    a.fields = r.get<std::vector<std::string>>("fields");
    a.file = r.get<OptText>("file");
    return a;
  });
}

Command passthrough_arguments(Command own) {
  return record("Jc2PassthroughArgs", std::move(own),
                [](Command c) { return std::move(c).arg(Arg::positional("enable").required(true).help(enable_help)); });
}

std::expected<Jc2PassthroughArgs, ReadError> read_passthrough(const ArgMatches& own) {
  return read_over_ble<Jc2PassthroughArgs>(
      own, [](Reader& r) { return Jc2PassthroughArgs{.enable = r.get<std::string>("enable")}; });
}

Command imu_arguments(Command own) {
  return record("Jc2ImuArgs", std::move(own), [](Command c) {
    return imu_side_flags(std::move(c).arg(Arg::positional("enable").required(true).help(enable_help)));
  });
}

std::expected<Jc2ImuArgs, ReadError> read_imu(const ArgMatches& own) {
  return read_over_ble<Jc2ImuArgs>(own, [](Reader& r) {
    return Jc2ImuArgs{.enable = r.get<std::string>("enable"),
                      .left = r.get<bool>("left"),
                      .right = r.get<bool>("right"),
                      .both = r.get<bool>("both")};
  });
}

Command rumble_arguments(Command own) { return record("Jc2RumbleArgs", std::move(own), rumble_options); }

std::expected<Jc2RumbleArgs, ReadError> read_rumble(const ArgMatches& own) {
  return read_over_ble<Jc2RumbleArgs>(own, [](Reader& r) {
    return Jc2RumbleArgs{.effect = r.get<std::string>("effect"), .side = r.get<std::string>("side")};
  });
}

// ---- mapping ----

Command mapping_file_arguments(Command own) {
  return record("Jc2MappingFileArgs", std::move(own), [](Command x) { return std::move(x).arg(file()); });
}

std::expected<Jc2MappingFileArgs, ReadError> read_mapping_file(const ArgMatches& own) {
  return read_over_ble<Jc2MappingFileArgs>(
      own, [](Reader& r) { return Jc2MappingFileArgs{.file = r.get<std::string>("file")}; });
}

Command mapping_import_arguments(Command own) {
  return record("Jc2MappingImportArgs", std::move(own),
                [](Command c) { return std::move(c).arg(file()).arg(flag("dry_run")).arg(flag("readback")); });
}

std::expected<Jc2MappingImportArgs, ReadError> read_mapping_import(const ArgMatches& own) {
  return read_over_ble<Jc2MappingImportArgs>(own, [](Reader& r) {
    return Jc2MappingImportArgs{
        .file = r.get<std::string>("file"), .dry_run = r.get<bool>("dry_run"), .readback = r.get<bool>("readback")};
  });
}

Command mapping_validate_arguments(Command own) {
  return grouped("Jc2MappingValidateArgs", std::move(own).arg(file()));
}

std::expected<Jc2MappingValidateArgs, ReadError> read_mapping_validate(const ArgMatches& own) {
  Reader r{own};
  return finish(r, Jc2MappingValidateArgs{r.get<std::string>("file")});
}

Command mapping_preset_arguments(Command own) {
  return grouped("Jc2MappingPresetArgs",
                 std::move(own)
                     .arg(Arg::positional("name").required(true).help("Preset name. Currently: default"))
                     .arg(device_id_opt())
                     .arg(session_key_opt())
                     .arg(flag("dry_run"))
                     .arg(flag("readback"))
                     .arg(wait()));
}

std::expected<Jc2MappingPresetArgs, ReadError> read_mapping_preset(const ArgMatches& own) {
  return read_over_ble<Jc2MappingPresetArgs>(own, [](Reader& r) {
    return Jc2MappingPresetArgs{
        .name = r.get<std::string>("name"), .dry_run = r.get<bool>("dry_run"), .readback = r.get<bool>("readback")};
  });
}

Command mapping_set_arguments(Command own) { return record("Jc2MappingSetArgs", std::move(own), mapping_set_options); }

std::expected<Jc2MappingSetArgs, ReadError> read_mapping_set(const ArgMatches& own) {
  return read_over_ble<Jc2MappingSetArgs>(own, jc2_options::read_mapping_set<Jc2MappingSetArgs>);
}

Command mapping_bind_arguments(Command own) {
  return record("Jc2MappingBindArgs", std::move(own), mapping_bind_options);
}

std::expected<Jc2MappingBindArgs, ReadError> read_mapping_bind(const ArgMatches& own) {
  return read_over_ble<Jc2MappingBindArgs>(own, jc2_options::read_mapping_bind<Jc2MappingBindArgs>);
}

Command mapping_vector_arguments(Command own) {
  return record("Jc2MappingVectorArgs", std::move(own), mapping_vector_options);
}

std::expected<Jc2MappingVectorArgs, ReadError> read_mapping_vector(const ArgMatches& own) {
  return read_over_ble<Jc2MappingVectorArgs>(own, jc2_options::read_mapping_vector<Jc2MappingVectorArgs>);
}

// ---- IMU settings ----

Command imu_channel_set_arguments(Command own) {
  return record("Jc2ImuChannelSetArgs", std::move(own), imu_channel_set_options);
}

std::expected<Jc2ImuChannelSetArgs, ReadError> read_imu_channel_set(const ArgMatches& own) {
  return read_over_ble<Jc2ImuChannelSetArgs>(own, jc2_options::read_imu_channel_set<Jc2ImuChannelSetArgs>);
}

Command imu_aim_set_arguments(Command own) { return record("Jc2ImuAimSetArgs", std::move(own), imu_aim_set_options); }

std::expected<Jc2ImuAimSetArgs, ReadError> read_imu_aim_set(const ArgMatches& own) {
  return read_over_ble<Jc2ImuAimSetArgs>(own, jc2_options::read_imu_aim_set<Jc2ImuAimSetArgs>);
}

Command imu_mouse_set_arguments(Command own) {
  return record("Jc2ImuMouseSetArgs", std::move(own), imu_mouse_set_options);
}

std::expected<Jc2ImuMouseSetArgs, ReadError> read_imu_mouse_set(const ArgMatches& own) {
  return read_over_ble<Jc2ImuMouseSetArgs>(own, jc2_options::read_imu_mouse_set<Jc2ImuMouseSetArgs>);
}

}  // namespace zv::cli::commands::ble::jc2
