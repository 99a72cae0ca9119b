#include <zv/cli/sim/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>
#include <zv/cli/app/rows.hpp>
#include <zv/cli/sim/family.hpp>

namespace zv::cli::commands::sim {

using namespace zv::cli::app::grammar_kit;

Command build_sim_command(Command cmd) {
  return std::move(cmd)
      .about(std::string(sim_about))
      .long_about(
          "Run live device simulators for hardware-in-the-loop testing.\n"
          "The first live simulator is Joy-Con 2 over Linux/BlueZ BLE peripheral mode.\n"
          "\n"
          "Example:\n"
          "  zentravoke sim jc2 --side right --scenario button-pulse --button A --rate-hz 60");
}

Command build_hidden_sim_cli() {
  return zv::cli::app::command_of("sim", build_sim_command, subcommands).group(ArgGroup("HiddenSimCli"));
}

Command jc2_arguments(Command jc2) {
  return std::move(jc2)
      .arg(Arg::option("side").possible_values({"left", "right"}).default_value("right").help("Simulated Joy-Con side"))
      .arg(Arg::option("adapter").help("Linux BlueZ adapter name, for example hci0. Defaults to BlueZ default adapter"))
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
}

std::expected<SimJc2Args, ReadError> read_jc2(const ArgMatches& jc2) {
  Reader r{jc2};
  return finish(r, SimJc2Args{.side = r.get<std::string>("side"),
                              .adapter = r.get<OptText>("adapter"),
                              .name = r.get<OptText>("name"),
                              .scenario = r.get<std::string>("scenario"),
                              .button = r.get<OptText>("button"),
                              .rate_hz = r.get<std::uint16_t>("rate_hz"),
                              .duration = r.get<std::uint64_t>("duration")});
}

}  // namespace zv::cli::commands::sim
