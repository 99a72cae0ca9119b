#include <zv/cli/game_skills/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::game_skills {

using namespace zv::cli::grammar_detail;

Command build_game_skills_command(Command cmd) {
  return std::move(cmd)
      .about("Query official game skill mappings for one game/device")
      .group(ArgGroup("GameSkillArgs"))
      .subcommand(
          sub("list", "List visible official mappings for one game and one device type")
              .group(ArgGroup("List").args({"game_id", "device_type", "locale", "keyword", "category"}))
              .arg(Arg::option("game_id")
                       .integer(IntKind::i64)
                       .required(true)
                       .help("Game ID to query. Each request accepts exactly one game"))
              .arg(Arg::option("device_type")
                       .integer(IntKind::i32)
                       .required(true)
                       .help("Device type: 1=KBM, 2=NSPro, 3=Xbox360"))
              .arg(Arg::option("locale").help("Preferred locale, e.g. zh-CN"))
              .arg(Arg::option("keyword").help("Optional skill keyword filter within the selected game/device"))
              .arg(Arg::option("category").help("Optional skill category filter")));
}

std::expected<GameSkillArgs, zv::args::ReadError> parse_game_skills_command(const zv::args::ArgMatches& m) {
  zv::args::Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  if (name != "list") return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  zv::args::Reader r{m.subcommand_matches()};
  List l{.game_id = r.get<std::int64_t>("game_id"),
         .device_type = r.get<std::int32_t>("device_type"),
         .locale = r.get<std::optional<std::string>>("locale"),
         .keyword = r.get<std::optional<std::string>>("keyword"),
         .category = r.get<std::optional<std::string>>("category")};
  return finish(r, GameSkillArgs{std::move(l)});
}

}  // namespace zv::cli::commands::game_skills
