#include <zv/cli/monitor/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::monitor {

using namespace zv::cli::app::grammar_detail;

Command build_monitor_command(Command cmd) {
  return std::move(cmd)
      .group(ArgGroup("MonitorArgs").arg("session"))
      .arg(Arg::option("session").help("Attach to a specific session (latest if omitted)"));
}

std::expected<MonitorArgs, zv::args::ReadError> parse_monitor_args(const zv::args::ArgMatches& m) {
  zv::args::Reader r{m};
  MonitorArgs a{.session = r.get<std::optional<std::string>>("session")};
  return finish(r, std::move(a));
}

}  // namespace zv::cli::commands::monitor
