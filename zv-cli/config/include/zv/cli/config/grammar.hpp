#pragma once

#include <expected>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The arguments of the `config` subcommands and the records they become.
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

zv::args::Command init_arguments(zv::args::Command init);
std::expected<Init, zv::args::ReadError> read_init(const zv::args::ArgMatches& init);
zv::args::Command get_arguments(zv::args::Command get);
std::expected<Get, zv::args::ReadError> read_get(const zv::args::ArgMatches& get);
zv::args::Command set_arguments(zv::args::Command set);
std::expected<Set, zv::args::ReadError> read_set(const zv::args::ArgMatches& set);

}  // namespace zv::cli::commands::config
