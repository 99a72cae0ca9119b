#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `doctor` command arguments.
namespace zv::cli::commands::doctor {

struct DoctorArgs {
  std::optional<std::string> section;
  bool fix = false;
};

zv::args::Command build_doctor_command(zv::args::Command cmd);
std::expected<DoctorArgs, zv::args::ReadError> parse_doctor_args(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::doctor
