#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `daemon` command tree (the general daemon) and its record.
namespace zv::cli::commands::daemon {

struct Start {
  bool detach = false;
};
struct Stop {};
struct Status {};
struct Restart {};
struct Socket {};
using DaemonCommand = std::variant<Start, Stop, Status, Restart, Socket>;
struct DaemonArgs {
  DaemonCommand command;
};

zv::args::Command build_daemon_command(zv::args::Command cmd);
std::expected<DaemonArgs, zv::args::ReadError> parse_daemon_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::daemon
