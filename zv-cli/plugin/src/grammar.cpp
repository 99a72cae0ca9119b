#include <zv/cli/plugin/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::plugin {

using namespace zv::cli::grammar_detail;

Command build_plugin_command(Command cmd) {
  return requires_subcommand(
      std::move(cmd)
          .group(ArgGroup("PluginArgs"))
          .subcommand(sub("list", "List installed plugins and their status"))
          .subcommand(sub("info", "Show detailed information about a plugin")
                          .group(ArgGroup("Info").arg("name"))
                          .arg(Arg::positional("name").required(true).help("Plugin name")))
          .subcommand(sub("install", "Install a plugin from a local path or registry")
                          .group(ArgGroup("Install").arg("name_or_path"))
                          .arg(Arg::positional("name_or_path")
                                   .required(true)
                                   .help("Plugin name or path to manifest directory")))
          .subcommand(sub("remove", "Remove an installed plugin")
                          .group(ArgGroup("Remove").arg("name"))
                          .arg(Arg::positional("name").required(true).help("Plugin name to remove"))));
}

std::expected<PluginArgs, zv::args::ReadError> parse_plugin_command(const zv::args::ArgMatches& m) {
  zv::args::Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  zv::args::Reader r{m.subcommand_matches()};
  PluginCommand c;
  if (name == "list") c = List{};
  else if (name == "info") c = Info{.name = r.get<std::string>("name")};
  else if (name == "remove") c = Remove{.name = r.get<std::string>("name")};
  else if (name == "install") c = Install{.name_or_path = r.get<std::string>("name_or_path")};
  else return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  return finish(r, PluginArgs{std::move(c)});
}

}  // namespace zv::cli::commands::plugin
