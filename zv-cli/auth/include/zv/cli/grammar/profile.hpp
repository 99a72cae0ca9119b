/*
 * Splits the work on a command line in two: one function takes a command and returns it with its
 * grammar, the other turns a parse's matches into a variant or a read error.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `profile` command tree and its record.
namespace zv::cli::commands::profile {

struct Username {
  std::string name;
};
using ProfileCommand = std::variant<Username>;

zv::args::Command build_profile_command(zv::args::Command cmd);
std::expected<ProfileCommand, zv::args::ReadError> parse_profile_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::profile
