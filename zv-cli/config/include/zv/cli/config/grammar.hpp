#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `config` command tree and its record.
namespace zv::cli::commands::config {

struct Init {
  bool new_ = false;  // --new (the word is reserved in C++)
};
struct Get {
  std::string key;
};
struct Set {
  std::string key;
  std::string value;
};
struct List {};
struct Path {};
using ConfigCommand = std::variant<Init, Get, Set, List, Path>;
struct ConfigArgs {
  ConfigCommand command;
};

// Adds the group and the five subcommands to the command named `config`.
zv::args::Command build_config_command(zv::args::Command cmd);
std::expected<ConfigArgs, zv::args::ReadError> parse_config_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::config
