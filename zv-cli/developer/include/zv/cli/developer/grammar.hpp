#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `developer` command tree and its record.
namespace zv::cli::commands::developer {

struct List {};
struct Current {};
struct Use {
  std::string server;
};
using ApiServerCommand = std::variant<List, Current, Use>;
struct ApiServer {
  ApiServerCommand command;
};
using DeveloperCommand = std::variant<ApiServer>;
struct DeveloperArgs {
  DeveloperCommand command;
};

zv::args::Command build_developer_command(zv::args::Command cmd);
std::expected<DeveloperArgs, zv::args::ReadError> parse_developer_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::developer
