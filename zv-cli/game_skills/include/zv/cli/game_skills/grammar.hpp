#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `game-skills` command tree and its record.
namespace zv::cli::commands::game_skills {

struct List {
  std::int64_t game_id = 0;
  std::int32_t device_type = 0;
  std::optional<std::string> locale;
  std::optional<std::string> keyword;
  std::optional<std::string> category;
};
using GameSkillCommand = std::variant<List>;
struct GameSkillArgs {
  GameSkillCommand command;
};

zv::args::Command build_game_skills_command(zv::args::Command cmd);
std::expected<GameSkillArgs, zv::args::ReadError> parse_game_skills_command(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::game_skills
