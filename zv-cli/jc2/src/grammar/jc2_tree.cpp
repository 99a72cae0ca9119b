#include <zv/cli/jc2/grammar/jc2_tree.hpp>

#include <zv/cli/jc2/grammar/jc2_options.hpp>
#include <zv/cli/jc2/grammar/jc2_words_impl.hpp>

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

// The record that `fill` reads from `own`, then the link.
template <class T, class Fill>
std::expected<T, ReadError> read_over_ble(const ArgMatches& own, Fill&& fill) {
  return records::words_detail::read_linked<Jc2CommonArgs, T>(own, std::forward<Fill>(fill));
}

Command side_arg(Command c, const char* help) { return std::move(c).arg(text("side", help).default_value("both")); }

constexpr const char* enable_help = "on | off";

// What each word reads its own way over BLE.

Command link_arguments(Command own) {
  return grouped("Jc2CommonArgs",
                 std::move(own)
                     .arg(device_id_opt().help("Bonded Ondrel Device ID (16 hex chars), e.g. `5c49f7fee1ccb533`"))
                     .arg(session_key_opt().help("Raw 16-hex session key (overrides bond lookup)"))
                     .arg(wait().help("Seconds to wait for Ondrel to connect before sending")));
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

Command write_mapping_arguments(Command own) {
  return record("Jc2WriteMappingArgs", std::move(own),
                [](Command c) { return std::move(c).arg(file().help("Path to a full 45-field mapping JSON file")); });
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

}  // namespace

}  // namespace zv::cli::commands::ble::jc2

namespace zv::cli::commands::jc2::records {

// Over BLE a record's own arguments lie between the device id and session key and the wait.
template <>
struct LinkGrammar<ble::jc2::Jc2CommonArgs> {
  static zv::args::Command around(std::string group, zv::args::Command own,
                                  zv::args::Command (*middle)(zv::args::Command)) {
    return ble::jc2::record(std::move(group), std::move(own), middle);
  }
  static zv::args::Command around_settings(std::string group, zv::args::Command own,
                                           zv::args::Command (*middle)(zv::args::Command)) {
    return around(std::move(group), std::move(own), middle);
  }
  template <class Record>
  static void read(zv::args::Reader& r, Record& link) {
    link.device_id = r.get<std::optional<std::string>>("device_id");
    link.session_key = r.get<std::optional<std::string>>("session_key");
    link.wait = r.get<std::uint64_t>("wait");
  }

  static constexpr auto link_arguments = ble::jc2::link_arguments;
  static constexpr auto mapping_link_arguments = ble::jc2::link_arguments;
  static constexpr auto activate_arguments = ble::jc2::activate_arguments;
  static constexpr auto read_activate = ble::jc2::read_activate;
  static constexpr auto disconnect_arguments = ble::jc2::disconnect_arguments;
  static constexpr auto write_mapping_arguments = ble::jc2::write_mapping_arguments;
  static constexpr auto set_mapping_arguments = ble::jc2::set_mapping_arguments;
  static constexpr auto read_set_mapping = ble::jc2::read_set_mapping;
  static constexpr auto passthrough_arguments = ble::jc2::passthrough_arguments;
  static constexpr auto read_passthrough = ble::jc2::read_passthrough;
  static constexpr auto imu_arguments = ble::jc2::imu_arguments;
  static constexpr auto read_imu = ble::jc2::read_imu;
  static constexpr auto mapping_validate_arguments = ble::jc2::mapping_validate_arguments;
  static constexpr auto read_mapping_validate = ble::jc2::read_mapping_validate;
  static constexpr auto mapping_preset_arguments = ble::jc2::mapping_preset_arguments;
};

template struct SharedWords<ble::jc2::Jc2CommonArgs>;

}  // namespace zv::cli::commands::jc2::records
