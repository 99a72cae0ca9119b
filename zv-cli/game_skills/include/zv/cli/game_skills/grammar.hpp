#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The arguments of `game-skills list` and its record.
namespace zv::cli::commands::game_skills {

struct List {
  std::int64_t game_id = 0;
  std::int32_t device_type = 0;
  std::optional<std::string> locale;
  std::optional<std::string> keyword;
  std::optional<std::string> category;
};

zv::args::Command list_arguments(zv::args::Command list);
std::expected<List, zv::args::ReadError> read_list(const zv::args::ArgMatches& list);

}  // namespace zv::cli::commands::game_skills
