#pragma once

#include <expected>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The arguments of `developer api-server use` and its record.
namespace zv::cli::commands::developer {

struct Use {
  std::string server;
};

zv::args::Command use_arguments(zv::args::Command use);
std::expected<Use, zv::args::ReadError> read_use(const zv::args::ArgMatches& use);

}  // namespace zv::cli::commands::developer
