#pragma once

#include <expected>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The arguments of the `plugin` subcommands and the records they become.
namespace zv::cli::commands::plugin {

struct Info {
  std::string name;
};
struct Install {
  std::string name_or_path;
};
struct Remove {
  std::string name;
};

zv::args::Command info_arguments(zv::args::Command info);
std::expected<Info, zv::args::ReadError> read_info(const zv::args::ArgMatches& info);
zv::args::Command install_arguments(zv::args::Command install);
std::expected<Install, zv::args::ReadError> read_install(const zv::args::ArgMatches& install);
zv::args::Command remove_arguments(zv::args::Command remove);
std::expected<Remove, zv::args::ReadError> read_remove(const zv::args::ArgMatches& remove);

}  // namespace zv::cli::commands::plugin
