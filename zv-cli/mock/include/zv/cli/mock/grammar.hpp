#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `mock` command: its own texts, the arguments of its subcommands and their records.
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
// The description and long description of `mock`.
zv::args::Command build_mock_command(zv::args::Command cmd);

zv::args::Command ondrel_arguments(zv::args::Command ondrel);
std::expected<Ondrel, zv::args::ReadError> read_ondrel(const zv::args::ArgMatches& ondrel);
zv::args::Command app_arguments(zv::args::Command app);
std::expected<App, zv::args::ReadError> read_app(const zv::args::ArgMatches& app);
zv::args::Command record_arguments(zv::args::Command record);
std::expected<Record, zv::args::ReadError> read_record(const zv::args::ArgMatches& record);
zv::args::Command replay_arguments(zv::args::Command replay);
std::expected<Replay, zv::args::ReadError> read_replay(const zv::args::ArgMatches& replay);

}  // namespace zv::cli::commands::mock
