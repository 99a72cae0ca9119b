#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `sim` command tree and its record.
namespace zv::cli::commands::sim {

struct SimJc2Args {
  std::string side;  // "left" or "right"
  std::optional<std::string> adapter;
  std::optional<std::string> name;
  std::string scenario;  // "neutral", "button-pulse", "stick-sweep" or "imu-demo"
  std::optional<std::string> button;
  std::uint16_t rate_hz = 60;
  std::uint64_t duration = 0;  // seconds; 0 runs until Ctrl-C
};
struct Jc1 {};
struct Ondrel {};
// Alternatives in the order of the grammar: jc2, jc1, ondrel.
using SimCommand = std::variant<SimJc2Args, Jc1, Ondrel>;
struct SimArgs {
  SimCommand command;
};

// Adds the group, the subcommands, the two marks and the texts of `sim`.
zv::args::Command build_sim_command(zv::args::Command cmd);
// The single-command parser of `sim`: the same grammar, keeping the long description.
zv::args::Command build_hidden_sim_cli();
std::expected<SimArgs, zv::args::ReadError> read_sim_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::sim
