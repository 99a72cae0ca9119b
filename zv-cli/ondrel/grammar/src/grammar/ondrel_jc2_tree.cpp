#include <zv/cli/ondrel/grammar/ondrel_jc2_tree.hpp>

#include <utility>

#include <zv/cli/jc2/grammar/jc2_options.hpp>

#include "usb_link_args.hpp"

namespace zv::cli::commands::ondrel::jc2 {

using namespace zv::cli::app::grammar_kit;
using namespace zv::cli::commands::jc2::options;

namespace {

constexpr const char* usb_device_help = "Ondrel device ID or serial number";
constexpr const char* json_help = "Output as JSON";
constexpr const char* action_help = "Action: on or off";

Command nothing_more(Command c) { return c; }

}  // namespace

Command Link::around(Command own, Command (*word)(Command)) {
  return grouped("Jc2DeviceArgs", word(std::move(own).arg(usb_device())).arg(json_flag()));
}

Command Link::around_settings(Command own, Command (*word)(Command)) {
  return grouped("Jc2DeviceArgs", word(std::move(own).arg(usb_device(usb_device_help))).arg(json_flag(json_help)));
}

Command Link::arguments(Command own) { return around_settings(std::move(own), nothing_more); }

std::expected<Jc2DeviceArgs, ReadError> Link::read(const ArgMatches& own) {
  Reader r{own};
  return finish(r, Jc2DeviceArgs{.device_id = r.get<OptText>("device_id"), .json = r.get<bool>("json")});
}

Command mapping_link_arguments(Command own) { return Link::around(std::move(own), nothing_more); }

Command activate_arguments(Command own) {
  return Link::around_settings(std::move(own), [](Command c) {
    return std::move(c).arg(text("target", "Scan target: both, left, or right").default_value("both"));
  });
}

std::expected<Jc2ActivateArgs, ReadError> read_activate(const ArgMatches& own) {
  Reader r{own};
  return finish(r, Jc2ActivateArgs{.target = r.get<std::string>("target")});
}

Command disconnect_arguments(Command own) {
  return Link::around(std::move(own), [](Command c) {
    return std::move(c).arg(text("side", "Side to disconnect: left, right, or both").default_value("both"));
  });
}

Command write_mapping_arguments(Command own) {
  return Link::around(std::move(own), [](Command c) {
    return std::move(c).arg(file().help("Path to mapping configuration JSON file"));
  });
}

Command set_mapping_arguments(Command own) {
  return Link::around(std::move(own), [](Command c) {
    return std::move(c).arg(Arg::option("fields")
                                .long_name("field")
                                .value_name("NAME=VALUE")
                                .multiple(true)
                                .help("Field to set, e.g. --field km_lstick_up=26 (may be repeated)"));
  });
}

std::expected<Jc2SetMappingArgs, ReadError> read_set_mapping(const ArgMatches& own) {
  Reader r{own};
  return finish(r, Jc2SetMappingArgs{.fields = r.get<std::vector<std::string>>("fields")});
}

Command passthrough_arguments(Command own) {
  return Link::around(std::move(own), [](Command c) {
    return std::move(c)
        .arg(Arg::positional("action").required(true).help(action_help))
        .arg(u64_opt("duration", "0").help("Duration in seconds (0 = until Ctrl+C)"))
        .arg(text("format", "Output format: hex or json").default_value("hex"));
  });
}

std::expected<Jc2PassthroughArgs, ReadError> read_passthrough(const ArgMatches& own) {
  Reader r{own};
  return finish(r, Jc2PassthroughArgs{.action = r.get<std::string>("action"),
                                      .duration = r.get<std::uint64_t>("duration"),
                                      .format = r.get<std::string>("format")});
}

Command imu_arguments(Command own) {
  return Link::around(std::move(own), [](Command c) {
    return imu_side_flags(std::move(c).arg(Arg::positional("action").required(true).help(action_help)));
  });
}

std::expected<Jc2ImuArgs, ReadError> read_imu(const ArgMatches& own) {
  Reader r{own};
  return finish(r, Jc2ImuArgs{.action = r.get<std::string>("action"),
                              .left = r.get<bool>("left"),
                              .right = r.get<bool>("right"),
                              .both = r.get<bool>("both")});
}

Command mapping_validate_arguments(Command own) {
  return grouped("Jc2MappingValidateArgs", std::move(own).arg(file()).arg(json_flag()));
}

std::expected<Jc2MappingValidateArgs, ReadError> read_mapping_validate(const ArgMatches& own) {
  Reader r{own};
  return finish(r, Jc2MappingValidateArgs{.file = r.get<std::string>("file"), .json = r.get<bool>("json")});
}

}  // namespace zv::cli::commands::ondrel::jc2
