#include <zv/cli/developer/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::developer {

using namespace zv::cli::grammar_detail;

Command build_developer_command(Command cmd) {
  Command api_server = requires_subcommand(
      sub("api-server", "Switch CLI API requests between built-in server profiles")
          .group(ArgGroup("ApiServer"))
          .subcommand(sub("list", "List available API server profiles"))
          .subcommand(sub("current", "Show the currently selected API server"))
          .subcommand(sub("use", "Switch the active API server profile")
                          .group(ArgGroup("Use").arg("server"))
                          .arg(Arg::positional("server")
                                   .required(true)
                                   .help("Server profile: china-test, china-prod, or global"))));
  return requires_subcommand(
      std::move(cmd).group(ArgGroup("DeveloperArgs")).subcommand(std::move(api_server)));
}

std::expected<DeveloperArgs, zv::args::ReadError> parse_developer_command(const zv::args::ArgMatches& m) {
  zv::args::Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  if (name != "api-server") return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  const zv::args::ArgMatches& api = m.subcommand_matches();
  zv::args::Reader mid{api};
  std::string_view leaf = mid.subcommand();
  if (mid.error()) return std::unexpected(*mid.error());
  zv::args::Reader r{api.subcommand_matches()};
  ApiServerCommand c;
  if (leaf == "current") c = Current{};
  else if (leaf == "list") c = List{};
  else if (leaf == "use") c = Use{.server = r.get<std::string>("server")};
  else return std::unexpected(zv::args::unrecognized_subcommand_error(leaf));
  return finish(r, DeveloperArgs{ApiServer{std::move(c)}});
}

}  // namespace zv::cli::commands::developer
