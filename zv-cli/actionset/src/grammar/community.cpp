#include <zv/cli/actionset/grammar/community.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::actionset::community {

using namespace zv::cli::app::grammar_kit;

namespace {

Arg shared_id(const char* help = "Shared action set ID") { return Arg::positional("id").required(true).help(help); }

}  // namespace

Command page_arguments(Command c) {
  return std::move(c)
      .arg(Arg::option("page").integer(IntKind::u32).default_value("1").help("Page number (1-based)"))
      .arg(Arg::option("size")
               .integer(IntKind::u32)
               .range(1, 100)
               .default_value("20")
               .help("Number of results per page"));
}

std::expected<Page, ReadError> read_page(const ArgMatches& m) {
  Reader r{m};
  return finish(r, Page{.page = r.get<std::uint32_t>("page"), .size = r.get<std::uint32_t>("size")});
}

Command shared_id_argument(Command c) { return std::move(c).arg(shared_id()); }

std::expected<SharedId, ReadError> read_shared_id(const ArgMatches& m) {
  Reader r{m};
  return finish(r, SharedId{.id = r.get<std::string>("id")});
}

Command for_game_arguments(Command c) {
  return std::move(c)
      .arg(Arg::positional("game_id").required(true).help("Game ID"))
      .arg(Arg::option("game_name").help("Game name fallback for historical game_id=0 records"));
}

std::expected<ForGame, ReadError> read_for_game(const ArgMatches& m) {
  Reader r{m};
  return finish(r, ForGame{.game_id = r.get<std::string>("game_id"), .game_name = r.get<OptText>("game_name")});
}

Command show_arguments(Command c) {
  return std::move(c).arg(shared_id()).arg(Arg::flag("decode").help("Decode and display the config_value payload"));
}

std::expected<Show, ReadError> read_show(const ArgMatches& m) {
  Reader r{m};
  return finish(r, Show{.id = r.get<std::string>("id"), .decode = r.get<bool>("decode")});
}

Command videos_arguments(Command c) {
  return std::move(c).arg(Arg::option("game_id").integer(IntKind::i64).required(true).help("Game ID"));
}

std::expected<Videos, ReadError> read_videos(const ArgMatches& m) {
  Reader r{m};
  return finish(r, Videos{.game_id = r.get<std::int64_t>("game_id")});
}

Command download_arguments(Command c) {
  return std::move(c)
      .arg(shared_id("Shared action set ID to download"))
      .arg(Arg::option("name").help("Custom name for the downloaded action set"))
      .arg(Arg::flag("activate").help("Activate the downloaded action set"))
      .arg(Arg::flag("overwrite").help("Overwrite an existing same-name/same-game action set"));
}

std::expected<Download, ReadError> read_download(const ArgMatches& m) {
  Reader r{m};
  return finish(r, Download{.id = r.get<std::string>("id"),
                            .name = r.get<OptText>("name"),
                            .activate = r.get<bool>("activate"),
                            .overwrite = r.get<bool>("overwrite")});
}

}  // namespace zv::cli::commands::actionset::community
