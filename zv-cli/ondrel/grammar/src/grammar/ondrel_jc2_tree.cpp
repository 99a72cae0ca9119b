#include <zv/cli/ondrel/grammar/ondrel_jc2_tree.hpp>

#include <zv/cli/jc2/grammar/jc2_options.hpp>
#include <zv/cli/jc2/grammar/jc2_words_impl.hpp>

#include "usb_link_args.hpp"

namespace zv::cli::commands::ondrel::jc2 {

using namespace zv::cli::grammar_kit;
using namespace zv::cli::grammar_kit::jc2_options;

namespace {

constexpr const char* usb_device_help = "Ondrel device ID or serial number";
constexpr const char* json_help = "Output as JSON";
constexpr const char* action_help = "Action: on or off";

// The device id first and --json last around a record's own options.
Command around(std::string record, Command c, Command (*options)(Command)) {
  return grouped(std::move(record), options(std::move(c).arg(usb_device())).arg(json_flag()));
}

// The same, with the help texts of both.
Command around_with_help(std::string record, Command c, Command (*options)(Command)) {
  return grouped(std::move(record), options(std::move(c).arg(usb_device(usb_device_help))).arg(json_flag(json_help)));
}

// The record that `fill` reads from `own`, then the link.
template <class T, class Fill>
std::expected<T, ReadError> read_over_usb(const ArgMatches& own, Fill&& fill) {
  return records::words_detail::read_linked<Jc2DeviceArgs, T>(own, std::forward<Fill>(fill));
}

Command nothing_more(Command c) { return c; }

// What each word reads its own way over USB.

// The device record comes in two forms: with its help texts (the words of the link alone) and
// without (mapping get and reset).
Command link_arguments(Command own) { return around_with_help("Jc2DeviceArgs", std::move(own), nothing_more); }

Command mapping_link_arguments(Command own) { return around("Jc2MappingDeviceArgs", std::move(own), nothing_more); }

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

Command write_mapping_arguments(Command own) {
  return around("Jc2WriteMappingArgs", std::move(own),
                [](Command c) { return std::move(c).arg(file().help("Path to mapping configuration JSON file")); });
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

}  // namespace

}  // namespace zv::cli::commands::ondrel::jc2

namespace zv::cli::commands::jc2::records {

// Over USB a record's own arguments lie between the device id and --json; the IMU settings show
// the help texts of both.
template <>
struct LinkGrammar<ondrel::jc2::Jc2DeviceArgs> {
  static constexpr auto around = ondrel::jc2::around;
  static constexpr auto around_settings = ondrel::jc2::around_with_help;
  template <class Record>
  static void read(zv::args::Reader& r, Record& link) {
    link.device_id = r.get<std::optional<std::string>>("device_id");
    link.json = r.get<bool>("json");
  }

  static constexpr auto link_arguments = ondrel::jc2::link_arguments;
  static constexpr auto mapping_link_arguments = ondrel::jc2::mapping_link_arguments;
  static constexpr auto activate_arguments = ondrel::jc2::activate_arguments;
  static constexpr auto read_activate = ondrel::jc2::read_activate;
  static constexpr auto disconnect_arguments = ondrel::jc2::disconnect_arguments;
  static constexpr auto write_mapping_arguments = ondrel::jc2::write_mapping_arguments;
  static constexpr auto set_mapping_arguments = ondrel::jc2::set_mapping_arguments;
  static constexpr auto read_set_mapping = ondrel::jc2::read_set_mapping;
  static constexpr auto passthrough_arguments = ondrel::jc2::passthrough_arguments;
  static constexpr auto read_passthrough = ondrel::jc2::read_passthrough;
  static constexpr auto imu_arguments = ondrel::jc2::imu_arguments;
  static constexpr auto read_imu = ondrel::jc2::read_imu;
  static constexpr auto mapping_validate_arguments = ondrel::jc2::mapping_validate_arguments;
  static constexpr auto read_mapping_validate = ondrel::jc2::read_mapping_validate;
  static constexpr auto mapping_preset_arguments = ondrel::jc2::mapping_preset_arguments;
};

template struct SharedWords<ondrel::jc2::Jc2DeviceArgs>;

}  // namespace zv::cli::commands::jc2::records
