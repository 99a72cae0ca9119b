#include <zv/cli/daemon/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::daemon {

using namespace zv::cli::grammar_detail;

Command build_daemon_command(Command cmd) {
  return requires_subcommand(
      std::move(cmd)
          .group(ArgGroup("DaemonArgs"))
          .subcommand(sub("start", "Start the daemon (foreground by default)")
                          .group(ArgGroup("Start").arg("detach"))
                          .arg(Arg::flag("detach").help("Run as a background service")))
          .subcommand(sub("stop", "Stop the running daemon"))
          .subcommand(sub("status", "Show daemon status (running, PID, uptime)"))
          .subcommand(sub("restart", "Restart the daemon (stop + start)"))
          .subcommand(sub("socket", "Print the RPC socket path")));
}

std::expected<DaemonArgs, zv::args::ReadError> parse_daemon_command(const zv::args::ArgMatches& m) {
  zv::args::Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  zv::args::Reader r{m.subcommand_matches()};
  DaemonCommand c;
  if (name == "stop") c = Stop{};
  else if (name == "start") c = Start{.detach = r.get<bool>("detach")};
  else if (name == "status") c = Status{};
  else if (name == "socket") c = Socket{};
  else if (name == "restart") c = Restart{};
  else return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  return finish(r, DaemonArgs{std::move(c)});
}

}  // namespace zv::cli::commands::daemon
