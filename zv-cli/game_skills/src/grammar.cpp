#include <zv/cli/game_skills/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::game_skills {

using namespace zv::cli::app::grammar_kit;

Command list_arguments(Command list) {
  return std::move(list)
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
      .arg(Arg::option("category").help("Optional skill category filter"));
}

std::expected<List, ReadError> read_list(const ArgMatches& list) {
  Reader r{list};
  return finish(r, List{.game_id = r.get<std::int64_t>("game_id"),
                        .device_type = r.get<std::int32_t>("device_type"),
                        .locale = r.get<OptText>("locale"),
                        .keyword = r.get<OptText>("keyword"),
                        .category = r.get<OptText>("category")});
}

}  // namespace zv::cli::commands::game_skills
