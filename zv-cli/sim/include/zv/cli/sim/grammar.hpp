#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `sim` command: its own texts, the arguments of `sim jc2` and its record.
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

// The one line of `sim` in the root help and its own short description.
inline constexpr std::string_view sim_about = "Simulate physical devices for Ondrel and controller testing";

// The description and long description of `sim`.
zv::args::Command build_sim_command(zv::args::Command cmd);
// The single-command parser of `sim`: the same grammar, keeping the long description.
zv::args::Command build_hidden_sim_cli();

zv::args::Command jc2_arguments(zv::args::Command jc2);
std::expected<SimJc2Args, zv::args::ReadError> read_jc2(const zv::args::ArgMatches& jc2);

}  // namespace zv::cli::commands::sim
