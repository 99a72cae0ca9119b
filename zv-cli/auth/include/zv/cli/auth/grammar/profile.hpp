#pragma once

#include <expected>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The arguments of `profile username` and its record.
namespace zv::cli::commands::auth::profile {

struct Username {
  std::string name;
};

zv::args::Command username_arguments(zv::args::Command username);
std::expected<Username, zv::args::ReadError> read_username(const zv::args::ArgMatches& username);

}  // namespace zv::cli::commands::auth::profile
