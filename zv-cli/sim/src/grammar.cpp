#include <zv/cli/sim/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::sim {

using namespace zv::cli::grammar_detail;

Command build_sim_command(Command cmd) {
  Command jc2 =
      sub("jc2", "Simulate one Joy-Con 2 BLE peripheral for Ondrel JC2 validation")
          .group(ArgGroup("SimJc2Args").args({"side", "adapter", "name", "scenario", "button", "rate_hz", "duration"}))
          .arg(Arg::option("side").possible_values({"left", "right"}).default_value("right").help("Simulated Joy-Con side"))
          .arg(Arg::option("adapter").help(
              "Linux BlueZ adapter name, for example hci0. Defaults to BlueZ default adapter"))
          .arg(Arg::option("name").help("Advertised local name and GAP Device Name. Defaults to Joy-Con (L/R)"))
          .arg(Arg::option("scenario")
                   .possible_values({"neutral", "button-pulse", "stick-sweep", "imu-demo"})
                   .default_value("neutral")
                   .help("Input scenario to stream after Ondrel init completes"))
          .arg(Arg::option("button").help("Button used by the button-pulse scenario"))
          .arg(Arg::option("rate_hz").integer(IntKind::u16).default_value("60").help("Notification rate in Hz"))
          .arg(Arg::option("duration")
                   .integer(IntKind::u64)
                   .default_value("0")
                   .help("Stop after N seconds. 0 means run until Ctrl-C"));
  return requires_subcommand(
      std::move(cmd)
          .group(ArgGroup("SimArgs"))
          .subcommand(std::move(jc2))
          .subcommand(sub("jc1", "Reserved for Joy-Con Gen 1 simulation"))
          .subcommand(sub("ondrel", "Reserved for Ondrel device simulation"))
          .about("Simulate physical devices for Ondrel and controller testing")
          .long_about(
              "Run live device simulators for hardware-in-the-loop testing.\n"
              "The first live simulator is Joy-Con 2 over Linux/BlueZ BLE peripheral mode.\n"
              "\n"
              "Example:\n"
              "  zentravoke sim jc2 --side right --scenario button-pulse --button A --rate-hz 60"));
}

Command build_hidden_sim_cli() { return build_sim_command(Command("sim").group(ArgGroup("HiddenSimCli"))); }

std::expected<SimArgs, zv::args::ReadError> read_sim_command(const zv::args::ArgMatches& m) {
  zv::args::Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  if (name == "jc1") return SimArgs{Jc1{}};
  if (name == "ondrel") return SimArgs{Ondrel{}};
  if (name != "jc2") return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  zv::args::Reader r{m.subcommand_matches()};
  SimJc2Args a{.side = r.get<std::string>("side"),
               .adapter = r.get<std::optional<std::string>>("adapter"),
               .name = r.get<std::optional<std::string>>("name"),
               .scenario = r.get<std::string>("scenario"),
               .button = r.get<std::optional<std::string>>("button"),
               .rate_hz = r.get<std::uint16_t>("rate_hz"),
               .duration = r.get<std::uint64_t>("duration")};
  return finish(r, SimArgs{std::move(a)});
}

}  // namespace zv::cli::commands::sim
