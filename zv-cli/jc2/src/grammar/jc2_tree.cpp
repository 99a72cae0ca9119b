#include <zv/cli/jc2/grammar/jc2_tree.hpp>

#include <utility>

#include <zv/cli/jc2/grammar/jc2_options.hpp>

namespace zv::cli::commands::jc2 {

using namespace zv::cli::app::grammar_kit;
using namespace zv::cli::commands::jc2::options;

namespace {

Arg wait() { return u64_opt("wait", "30"); }

Command side_arg(Command c, const char* help) { return std::move(c).arg(text("side", help).default_value("both")); }

constexpr const char* enable_help = "on | off";

}  // namespace

Command Link::arguments(Command own) {
  return grouped("Jc2CommonArgs",
                 std::move(own)
                     .arg(device_id_opt().help("Bonded Ondrel Device ID (16 hex chars), e.g. `5c49f7fee1ccb533`"))
                     .arg(session_key_opt().help("Raw 16-hex session key (overrides bond lookup)"))
                     .arg(wait().help("Seconds to wait for Ondrel to connect before sending")));
}

Command Link::around(Command own, Command (*word)(Command)) {
  Command with_word = word(std::move(own).arg(device_id_opt()).arg(session_key_opt()));
  with_word.arg(wait());
  return grouped("Jc2CommonArgs", std::move(with_word));
}

Command Link::around_settings(Command own, Command (*word)(Command)) { return around(std::move(own), word); }

std::expected<Jc2CommonArgs, ReadError> Link::read(const ArgMatches& own) {
  Reader r{own};
  return finish(r, Jc2CommonArgs{.device_id = r.get<OptText>("device_id"),
                                 .session_key = r.get<OptText>("session_key"),
                                 .wait = r.get<std::uint64_t>("wait")});
}

Command activate_arguments(Command own) {
  return Link::around(std::move(own), [](Command c) {
    return side_arg(std::move(c), "Which side to scan: both (default) | left | right");
  });
}

std::expected<Jc2ActivateArgs, ReadError> read_activate(const ArgMatches& own) {
  Reader r{own};
  return finish(r, Jc2ActivateArgs{.side = r.get<std::string>("side")});
}

Command disconnect_arguments(Command own) {
  return Link::around(std::move(own), [](Command c) {
    return side_arg(std::move(c), "Which side to disconnect: left | right | both");
  });
}

Command write_mapping_arguments(Command own) {
  return Link::around(std::move(own), [](Command c) {
    return std::move(c).arg(file().help("Path to a full 45-field mapping JSON file"));
  });
}

Command set_mapping_arguments(Command own) {
  return Link::around(std::move(own), [](Command c) {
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
  Reader r{own};
  return finish(r,
                Jc2SetMappingArgs{.fields = r.get<std::vector<std::string>>("fields"), .file = r.get<OptText>("file")});
}

Command passthrough_arguments(Command own) {
  return Link::around(std::move(own), [](Command c) {
    return std::move(c).arg(Arg::positional("enable").required(true).help(enable_help));
  });
}

std::expected<Jc2PassthroughArgs, ReadError> read_passthrough(const ArgMatches& own) {
  Reader r{own};
  return finish(r, Jc2PassthroughArgs{.enable = r.get<std::string>("enable")});
}

Command imu_arguments(Command own) {
  return Link::around(std::move(own), [](Command c) {
    return imu_side_flags(std::move(c).arg(Arg::positional("enable").required(true).help(enable_help)));
  });
}

std::expected<Jc2ImuArgs, ReadError> read_imu(const ArgMatches& own) {
  Reader r{own};
  return finish(r, Jc2ImuArgs{.enable = r.get<std::string>("enable"),
                              .left = r.get<bool>("left"),
                              .right = r.get<bool>("right"),
                              .both = r.get<bool>("both")});
}

Command mapping_validate_arguments(Command own) {
  return grouped("Jc2MappingValidateArgs", std::move(own).arg(file()));
}

std::expected<Jc2MappingValidateArgs, ReadError> read_mapping_validate(const ArgMatches& own) {
  Reader r{own};
  return finish(r, Jc2MappingValidateArgs{r.get<std::string>("file")});
}

}  // namespace zv::cli::commands::jc2
