#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `monitor` command arguments.
namespace zv::cli::commands::monitor {

struct MonitorArgs {
  std::optional<std::string> session;
};

zv::args::Command build_monitor_command(zv::args::Command cmd);
std::expected<MonitorArgs, zv::args::ReadError> parse_monitor_args(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::monitor
