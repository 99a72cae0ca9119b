#include <zv/cli/ondrel/grammar/ondrel_jc2_tree.hpp>

#include <zv/cli/jc2/grammar/jc2_options.hpp>

namespace zv::cli::commands::ondrel::jc2 {

using namespace zv::cli::grammar_kit;
using namespace zv::cli::grammar_kit::jc2_options;

namespace {

constexpr const char* usb_device_help = "Ondrel device ID or serial number";
constexpr const char* json_help = "Output as JSON";
constexpr const char* action_help = "Action: on or off";

Arg usb_device(const char* help = nullptr) {
  Arg a = Arg::option("device_id");
  if (help) a.help(help);
  return a;
}
Arg json_flag(const char* help = nullptr) {
  Arg a = Arg::flag("json");
  if (help) a.help(help);
  return a;
}

// The device id first and --json last around a record's own options.
Command around(std::string record, Command c, Command (*options)(Command)) {
  return grouped(std::move(record), options(std::move(c).arg(usb_device())).arg(json_flag()));
}

// The same, with the help texts of both.
Command around_with_help(std::string record, Command c, Command (*options)(Command)) {
  return grouped(std::move(record), options(std::move(c).arg(usb_device(usb_device_help))).arg(json_flag(json_help)));
}

// How a record reaches the adapter over USB: the device id, and whether to answer in JSON.
template <class T>
T over_usb(Reader& r, T v) {
  v.device_id = r.get<OptText>("device_id");
  v.json = r.get<bool>("json");
  return v;
}

// The record that `fill` reads from `own`, then the link.
template <class T, class Fill>
std::expected<T, ReadError> read_over_usb(const ArgMatches& own, Fill&& fill) {
  Reader r{own};
  T v = fill(r);
  return finish(r, over_usb(r, std::move(v)));
}

Command nothing_more(Command c) { return c; }
Command file_option(Command c) { return std::move(c).arg(file()); }

}  // namespace

Command device_arguments(Command own) { return around_with_help("Jc2DeviceArgs", std::move(own), nothing_more); }

Command mapping_device_arguments(Command own) { return around("Jc2MappingDeviceArgs", std::move(own), nothing_more); }

std::expected<Jc2DeviceArgs, ReadError> read_device(const ArgMatches& own) {
  return read_over_usb<Jc2DeviceArgs>(own, [](Reader&) { return Jc2DeviceArgs{}; });
}

Command activate_arguments(Command own) {
  return around_with_help("Jc2ActivateArgs", std::move(own), [](Command c) {
    return std::move(c).arg(text("target", "Scan target: both, left, or right").default_value("both"));
  });
}

std::expected<Jc2ActivateArgs, ReadError> read_activate(const ArgMatches& own) {
  return read_over_usb<Jc2ActivateArgs>(
      own, [](Reader& r) { return Jc2ActivateArgs{.target = r.get<std::string>("target")}; });
}

Command disconnect_arguments(Command own) {
  return around("Jc2DisconnectArgs", std::move(own), [](Command c) {
    return std::move(c).arg(text("side", "Side to disconnect: left, right, or both").default_value("both"));
  });
}

std::expected<Jc2DisconnectArgs, ReadError> read_disconnect(const ArgMatches& own) {
  return read_over_usb<Jc2DisconnectArgs>(
      own, [](Reader& r) { return Jc2DisconnectArgs{.side = r.get<std::string>("side")}; });
}

Command write_mapping_arguments(Command own) {
  return around("Jc2WriteMappingArgs", std::move(own),
                [](Command c) { return std::move(c).arg(file().help("Path to mapping configuration JSON file")); });
}

std::expected<Jc2WriteMappingArgs, ReadError> read_write_mapping(const ArgMatches& own) {
  return read_over_usb<Jc2WriteMappingArgs>(
      own, [](Reader& r) { return Jc2WriteMappingArgs{.file = r.get<std::string>("file")}; });
}

Command set_mapping_arguments(Command own) {
  return around("Jc2SetMappingArgs", std::move(own), [](Command c) {
    return std::move(c).arg(Arg::option("fields")
                                .long_name("field")
                                .value_name("NAME=VALUE")
                                .multiple(true)
                                .help("Field to set, e.g. --field km_lstick_up=26 (may be repeated)"));
  });
}

std::expected<Jc2SetMappingArgs, ReadError> read_set_mapping(const ArgMatches& own) {
  return read_over_usb<Jc2SetMappingArgs>(
      own, [](Reader& r) { return Jc2SetMappingArgs{.fields = r.get<std::vector<std::string>>("fields")}; });
}

Command passthrough_arguments(Command own) {
  return grouped("Jc2PassthroughArgs", std::move(own)
                                           .arg(Arg::positional("action").required(true).help(action_help))
                                           .arg(usb_device())
                                           .arg(u64_opt("duration", "0").help("Duration in seconds (0 = until Ctrl+C)"))
                                           .arg(text("format", "Output format: hex or json").default_value("hex"))
                                           .arg(json_flag()));
}

std::expected<Jc2PassthroughArgs, ReadError> read_passthrough(const ArgMatches& own) {
  return read_over_usb<Jc2PassthroughArgs>(own, [](Reader& r) {
    return Jc2PassthroughArgs{.action = r.get<std::string>("action"),
                              .duration = r.get<std::uint64_t>("duration"),
                              .format = r.get<std::string>("format")};
  });
}

Command imu_arguments(Command own) {
  return grouped(
      "Jc2ImuArgs",
      imu_side_flags(std::move(own).arg(Arg::positional("action").required(true).help(action_help)).arg(usb_device()))
          .arg(json_flag()));
}

std::expected<Jc2ImuArgs, ReadError> read_imu(const ArgMatches& own) {
  return read_over_usb<Jc2ImuArgs>(own, [](Reader& r) {
    return Jc2ImuArgs{.action = r.get<std::string>("action"),
                      .left = r.get<bool>("left"),
                      .right = r.get<bool>("right"),
                      .both = r.get<bool>("both")};
  });
}

Command rumble_arguments(Command own) { return around("Jc2RumbleArgs", std::move(own), rumble_options); }

std::expected<Jc2RumbleArgs, ReadError> read_rumble(const ArgMatches& own) {
  return read_over_usb<Jc2RumbleArgs>(own, [](Reader& r) {
    return Jc2RumbleArgs{.effect = r.get<std::string>("effect"), .side = r.get<std::string>("side")};
  });
}

// ---- mapping ----

Command mapping_file_arguments(Command own) { return around("Jc2MappingFileArgs", std::move(own), file_option); }

std::expected<Jc2MappingFileArgs, ReadError> read_mapping_file(const ArgMatches& own) {
  return read_over_usb<Jc2MappingFileArgs>(
      own, [](Reader& r) { return Jc2MappingFileArgs{.file = r.get<std::string>("file")}; });
}

Command mapping_import_arguments(Command own) {
  return around("Jc2MappingImportArgs", std::move(own),
                [](Command c) { return std::move(c).arg(file()).arg(flag("dry_run")).arg(flag("readback")); });
}

std::expected<Jc2MappingImportArgs, ReadError> read_mapping_import(const ArgMatches& own) {
  return read_over_usb<Jc2MappingImportArgs>(own, [](Reader& r) {
    return Jc2MappingImportArgs{
        .file = r.get<std::string>("file"), .dry_run = r.get<bool>("dry_run"), .readback = r.get<bool>("readback")};
  });
}

Command mapping_validate_arguments(Command own) {
  return grouped("Jc2MappingValidateArgs", std::move(own).arg(file()).arg(json_flag()));
}

std::expected<Jc2MappingValidateArgs, ReadError> read_mapping_validate(const ArgMatches& own) {
  Reader r{own};
  return finish(r, Jc2MappingValidateArgs{.file = r.get<std::string>("file"), .json = r.get<bool>("json")});
}

Command mapping_preset_arguments(Command own) {
  return grouped("Jc2MappingPresetArgs",
                 std::move(own)
                     .arg(Arg::positional("name").required(true).help("Preset name. Currently: default"))
                     .arg(usb_device())
                     .arg(flag("dry_run"))
                     .arg(flag("readback"))
                     .arg(json_flag()));
}

std::expected<Jc2MappingPresetArgs, ReadError> read_mapping_preset(const ArgMatches& own) {
  return read_over_usb<Jc2MappingPresetArgs>(own, [](Reader& r) {
    return Jc2MappingPresetArgs{
        .name = r.get<std::string>("name"), .dry_run = r.get<bool>("dry_run"), .readback = r.get<bool>("readback")};
  });
}

Command mapping_set_arguments(Command own) { return around("Jc2MappingSetArgs", std::move(own), mapping_set_options); }

std::expected<Jc2MappingSetArgs, ReadError> read_mapping_set(const ArgMatches& own) {
  return read_over_usb<Jc2MappingSetArgs>(own, jc2_options::read_mapping_set<Jc2MappingSetArgs>);
}

Command mapping_bind_arguments(Command own) {
  return around("Jc2MappingBindArgs", std::move(own), mapping_bind_options);
}

std::expected<Jc2MappingBindArgs, ReadError> read_mapping_bind(const ArgMatches& own) {
  return read_over_usb<Jc2MappingBindArgs>(own, jc2_options::read_mapping_bind<Jc2MappingBindArgs>);
}

Command mapping_vector_arguments(Command own) {
  return around("Jc2MappingVectorArgs", std::move(own), mapping_vector_options);
}

std::expected<Jc2MappingVectorArgs, ReadError> read_mapping_vector(const ArgMatches& own) {
  return read_over_usb<Jc2MappingVectorArgs>(own, jc2_options::read_mapping_vector<Jc2MappingVectorArgs>);
}

// ---- IMU settings ----

Command imu_channel_set_arguments(Command own) {
  return around_with_help("Jc2ImuChannelSetArgs", std::move(own), imu_channel_set_options);
}

std::expected<Jc2ImuChannelSetArgs, ReadError> read_imu_channel_set(const ArgMatches& own) {
  return read_over_usb<Jc2ImuChannelSetArgs>(own, jc2_options::read_imu_channel_set<Jc2ImuChannelSetArgs>);
}

Command imu_aim_set_arguments(Command own) {
  return around_with_help("Jc2ImuAimSetArgs", std::move(own), imu_aim_set_options);
}

std::expected<Jc2ImuAimSetArgs, ReadError> read_imu_aim_set(const ArgMatches& own) {
  return read_over_usb<Jc2ImuAimSetArgs>(own, jc2_options::read_imu_aim_set<Jc2ImuAimSetArgs>);
}

Command imu_mouse_set_arguments(Command own) {
  return around_with_help("Jc2ImuMouseSetArgs", std::move(own), imu_mouse_set_options);
}

std::expected<Jc2ImuMouseSetArgs, ReadError> read_imu_mouse_set(const ArgMatches& own) {
  return read_over_usb<Jc2ImuMouseSetArgs>(own, jc2_options::read_imu_mouse_set<Jc2ImuMouseSetArgs>);
}

}  // namespace zv::cli::commands::ondrel::jc2
