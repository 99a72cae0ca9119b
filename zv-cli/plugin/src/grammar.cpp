#include <zv/cli/plugin/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::plugin {

using namespace zv::cli::app::grammar_kit;

Command info_arguments(Command info) {
  return std::move(info).arg(Arg::positional("name").required(true).help("Plugin name"));
}

std::expected<Info, ReadError> read_info(const ArgMatches& info) {
  Reader r{info};
  return finish(r, Info{.name = r.get<std::string>("name")});
}

Command install_arguments(Command install) {
  return std::move(install).arg(
      Arg::positional("name_or_path").required(true).help("Plugin name or path to manifest directory"));
}

std::expected<Install, ReadError> read_install(const ArgMatches& install) {
  Reader r{install};
  return finish(r, Install{.name_or_path = r.get<std::string>("name_or_path")});
}

Command remove_arguments(Command remove) {
  return std::move(remove).arg(Arg::positional("name").required(true).help("Plugin name to remove"));
}

std::expected<Remove, ReadError> read_remove(const ArgMatches& remove) {
  Reader r{remove};
  return finish(r, Remove{.name = r.get<std::string>("name")});
}

}  // namespace zv::cli::commands::plugin
