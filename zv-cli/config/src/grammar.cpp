#include <zv/cli/config/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::config {

using namespace zv::cli::grammar_detail;
using zv::args::ArgMatches;
using zv::args::Reader;
using zv::args::ReadError;

Command build_config_command(Command cmd) {
  return std::move(cmd)
      .group(ArgGroup("ConfigArgs"))
      .subcommand(sub("init", "Initialize local Zentravoke configuration for this machine")
                      .group(ArgGroup("Init").arg("new"))
                      .arg(Arg::flag("new").help(
                          "Create or repair the current user's config without clearing login state")))
      .subcommand(sub("get", "Get a configuration value by key")
                      .group(ArgGroup("Get").arg("key"))
                      .arg(Arg::positional("key").required(true).help("Config key (e.g. api.server, username, phone)")))
      .subcommand(sub("set", "Set a configuration value")
                      .group(ArgGroup("Set").args({"key", "value"}))
                      .arg(Arg::positional("key").required(true).help("Config key"))
                      .arg(Arg::positional("value").required(true).help("New value")))
      .subcommand(sub("list", "List all configuration values"))
      .subcommand(sub("path", "Show config, data, cache, and socket file paths"));
}

std::expected<ConfigArgs, ReadError> parse_config_command(const ArgMatches& m) {
  Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  Reader r{m.subcommand_matches()};
  ConfigCommand c;
  if (name == "init") c = Init{.new_ = r.get<bool>("new")};
  else if (name == "list") c = List{};
  else if (name == "path") c = Path{};
  else if (name == "get") c = Get{.key = r.get<std::string>("key")};
  else if (name == "set") c = Set{.key = r.get<std::string>("key"), .value = r.get<std::string>("value")};
  else return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  return finish(r, ConfigArgs{std::move(c)});
}

}  // namespace zv::cli::commands::config
