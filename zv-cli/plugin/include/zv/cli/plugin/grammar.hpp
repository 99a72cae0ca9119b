#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `plugin` command tree and its record.
namespace zv::cli::commands::plugin {

struct List {};
struct Info {
  std::string name;
};
struct Install {
  std::string name_or_path;
};
struct Remove {
  std::string name;
};
using PluginCommand = std::variant<List, Info, Install, Remove>;
struct PluginArgs {
  PluginCommand command;
};

zv::args::Command build_plugin_command(zv::args::Command cmd);
std::expected<PluginArgs, zv::args::ReadError> parse_plugin_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::plugin
