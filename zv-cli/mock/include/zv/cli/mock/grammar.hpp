#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `mock` command tree and its record.
namespace zv::cli::commands::mock {

struct Ondrel {
  std::string ble_name;
  std::optional<std::string> device_type;
  std::optional<std::string> from_file;
  std::optional<std::string> from_perception;
  std::optional<std::string> record;
  std::optional<std::string> fault_file;
};
struct App {
  std::optional<std::string> target;
  std::optional<std::string> scenario;
  std::optional<std::string> from_file;
  std::optional<std::string> record;
  std::optional<std::string> fault_file;
};
struct Record {
  std::string output;
  std::string format;
};
struct Replay {
  std::string file;
  std::string speed;
  bool assert_ = false;  // --assert (the word is a macro in C++)
  std::optional<std::string> fault_file;
};
using MockCommand = std::variant<Ondrel, App, Record, Replay>;
struct MockArgs {
  MockCommand command;
};

// The four subcommands `ondrel`, `app`, `record`, `replay`.
zv::args::Command build_mock_subcommands(zv::args::Command cmd);
// Adds the group, the subcommands, the two marks and the texts of `mock`.
zv::args::Command build_mock_command(zv::args::Command cmd);
std::expected<MockArgs, zv::args::ReadError> parse_mock_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::mock
