#pragma once

#include <expected>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The arguments of `daemon start` (the general daemon) and its record.
namespace zv::cli::commands::daemon {

struct Start {
  bool detach = false;
};

zv::args::Command start_arguments(zv::args::Command start);
std::expected<Start, zv::args::ReadError> read_start(const zv::args::ArgMatches& start);

}  // namespace zv::cli::commands::daemon
