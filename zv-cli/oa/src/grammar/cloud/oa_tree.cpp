#include <zv/cli/oa/grammar/cloud/oa_tree.hpp>
#include <zv/cli/oa/family.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::oa {

using namespace zv::cli::app::grammar_kit;

namespace {

constexpr const char* oa_long_about =
    "OA admin tools for content moderation and games database maintenance.\n"
    "\n"
    "Example:\n"
    "  zentravoke login\n"
    "  zentravoke oa status\n"
    "  zentravoke oa games search Genshin\n"
    "  zentravoke oa games update 154 --category pc --visible\n"
    "  zentravoke oa hot-games sync hot-games.json";

Arg pos_i64(std::string id) { return Arg::positional(std::move(id)).integer(IntKind::i64).required(true); }
Arg pos_text(std::string id) { return Arg::positional(std::move(id)).required(true); }
Arg u32_default(std::string id, std::string def) {
  return Arg::option(std::move(id)).integer(IntKind::u32).default_value(std::move(def));
}
Arg opt_i64(std::string id) { return Arg::option(std::move(id)).integer(IntKind::i64); }
Arg visible() { return Arg::flag("visible").conflicts_with("hidden"); }
Arg hidden() { return Arg::flag("hidden").conflicts_with("visible"); }

// The thirteen game-field options of `oa games insert` and `oa games update`.
Command game_field_arguments(Command c) {
  return std::move(c)
      .arg(Arg::option("chinese_name"))
      .arg(Arg::option("cover"))
      .arg(Arg::option("cover_backup_url"))
      .arg(Arg::option("website"))
      .arg(Arg::option("category"))
      .arg(Arg::option("web_url"))
      .arg(Arg::option("download_url"))
      .arg(Arg::option("summary"))
      .arg(Arg::option("genres").help("Comma-separated genres, e.g. RPG,Adventure"))
      .arg(Arg::option("platforms").help("Comma-separated platforms, e.g. PC,iOS,Android"))
      .arg(opt_i64("release_timestamp"))
      .arg(visible())
      .arg(hidden());
}

OaGameFieldArgs read_game_fields(Reader& r) {
  return OaGameFieldArgs{.chinese_name = r.get<OptText>("chinese_name"),
                         .cover = r.get<OptText>("cover"),
                         .cover_backup_url = r.get<OptText>("cover_backup_url"),
                         .website = r.get<OptText>("website"),
                         .category = r.get<OptText>("category"),
                         .web_url = r.get<OptText>("web_url"),
                         .download_url = r.get<OptText>("download_url"),
                         .summary = r.get<OptText>("summary"),
                         .genres = r.get<OptText>("genres"),
                         .platforms = r.get<OptText>("platforms"),
                         .release_timestamp = r.get<OptInt>("release_timestamp"),
                         .visible = r.get<bool>("visible"),
                         .hidden = r.get<bool>("hidden")};
}

// The options of a hot-list entry that `add` and `update` share, after its id.
Command hot_entry_arguments(Command c, Arg id) {
  return std::move(c)
      .arg(std::move(id))
      .arg(opt_i64("default_config_id"))
      .arg(opt_i64("sort_order"))
      .arg(visible())
      .arg(hidden());
}

}  // namespace

Command build_oa_command(Command oa) { return std::move(oa).long_about(oa_long_about); }

Command pending_id_argument(Command c) { return std::move(c).arg(pos_i64("id")); }

std::expected<PendingId, ReadError> read_pending_id(const ArgMatches& m) {
  Reader r{m};
  return finish(r, PendingId{r.get<std::int64_t>("id")});
}

Command games_list_arguments(Command list) {
  return std::move(list).arg(u32_default("page", "1")).arg(u32_default("size", "20"));
}

std::expected<GamesList, ReadError> read_games_list(const ArgMatches& list) {
  Reader r{list};
  return finish(r, GamesList{.page = r.get<std::uint32_t>("page"), .size = r.get<std::uint32_t>("size")});
}

Command games_search_arguments(Command search) { return std::move(search).arg(pos_text("keyword")); }

std::expected<GamesSearch, ReadError> read_games_search(const ArgMatches& search) {
  Reader r{search};
  return finish(r, GamesSearch{r.get<std::string>("keyword")});
}

Command games_insert_arguments(Command insert) {
  return game_field_arguments(std::move(insert).arg(Arg::option("name").required(true)));
}

std::expected<GamesInsert, ReadError> read_games_insert(const ArgMatches& insert) {
  Reader r{insert};
  std::string name = r.get<std::string>("name");
  return finish(r, GamesInsert{std::move(name), read_game_fields(r)});
}

Command games_update_arguments(Command update) {
  return game_field_arguments(std::move(update).arg(pos_i64("game_id")).arg(Arg::option("name")));
}

std::expected<GamesUpdate, ReadError> read_games_update(const ArgMatches& update) {
  Reader r{update};
  const std::int64_t id = r.get<std::int64_t>("game_id");
  OptText name = r.get<OptText>("name");
  return finish(r, GamesUpdate{id, std::move(name), read_game_fields(r)});
}

Command games_fetch_igdb_arguments(Command fetch) { return std::move(fetch).arg(pos_i64("igdb_id")); }

std::expected<GamesFetchIgdb, ReadError> read_games_fetch_igdb(const ArgMatches& fetch) {
  Reader r{fetch};
  return finish(r, GamesFetchIgdb{r.get<std::int64_t>("igdb_id")});
}

Command hot_search_arguments(Command search) { return std::move(search).arg(pos_text("keyword")); }

std::expected<HotSearch, ReadError> read_hot_search(const ArgMatches& search) {
  Reader r{search};
  return finish(r, HotSearch{r.get<std::string>("keyword")});
}

Command hot_add_arguments(Command add) { return hot_entry_arguments(std::move(add), pos_i64("game_id")); }

std::expected<HotAdd, ReadError> read_hot_add(const ArgMatches& add) {
  Reader r{add};
  return finish(r, HotAdd{.game_id = r.get<std::int64_t>("game_id"),
                          .default_config_id = r.get<OptInt>("default_config_id"),
                          .sort_order = r.get<OptInt>("sort_order"),
                          .visible = r.get<bool>("visible"),
                          .hidden = r.get<bool>("hidden")});
}

Command hot_update_arguments(Command update) { return hot_entry_arguments(std::move(update), pos_i64("hot_id")); }

std::expected<HotUpdate, ReadError> read_hot_update(const ArgMatches& update) {
  Reader r{update};
  return finish(r, HotUpdate{.hot_id = r.get<std::int64_t>("hot_id"),
                             .default_config_id = r.get<OptInt>("default_config_id"),
                             .sort_order = r.get<OptInt>("sort_order"),
                             .visible = r.get<bool>("visible"),
                             .hidden = r.get<bool>("hidden")});
}

Command hot_remove_arguments(Command remove) { return std::move(remove).arg(pos_i64("hot_id")); }

std::expected<HotRemove, ReadError> read_hot_remove(const ArgMatches& remove) {
  Reader r{remove};
  return finish(r, HotRemove{r.get<std::int64_t>("hot_id")});
}

Command hot_sync_arguments(Command sync) { return std::move(sync).arg(pos_text("file")); }

std::expected<HotSync, ReadError> read_hot_sync(const ArgMatches& sync) {
  Reader r{sync};
  return finish(r, HotSync{r.get<std::string>("file")});
}

Command translations_list_arguments(Command list) { return std::move(list).arg(pos_i64("game_id")); }

std::expected<TranslationsList, ReadError> read_translations_list(const ArgMatches& list) {
  Reader r{list};
  return finish(r, TranslationsList{r.get<std::int64_t>("game_id")});
}

Command translations_upsert_arguments(Command upsert) {
  return std::move(upsert)
      .arg(pos_i64("game_id"))
      .arg(pos_text("locale"))
      .arg(Arg::option("name"))
      .arg(Arg::option("summary"))
      .arg(Arg::option("genres_display").help("Comma-separated localized genres, e.g. Racing,Party"));
}

std::expected<TranslationsUpsert, ReadError> read_translations_upsert(const ArgMatches& upsert) {
  Reader r{upsert};
  return finish(r, TranslationsUpsert{.game_id = r.get<std::int64_t>("game_id"),
                                      .locale = r.get<std::string>("locale"),
                                      .name = r.get<OptText>("name"),
                                      .summary = r.get<OptText>("summary"),
                                      .genres_display = r.get<OptText>("genres_display")});
}

Command translations_batch_import_arguments(Command batch) { return std::move(batch).arg(pos_text("file")); }

std::expected<TranslationsBatchImport, ReadError> read_translations_batch_import(const ArgMatches& batch) {
  Reader r{batch};
  return finish(r, TranslationsBatchImport{r.get<std::string>("file")});
}

Command translations_coverage_arguments(Command coverage) { return std::move(coverage).arg(Arg::option("locale")); }

std::expected<TranslationsCoverage, ReadError> read_translations_coverage(const ArgMatches& coverage) {
  Reader r{coverage};
  return finish(r, TranslationsCoverage{r.get<OptText>("locale")});
}

Command skills_list_arguments(Command list) {
  return std::move(list)
      .arg(opt_i64("game_id"))
      .arg(Arg::option("device_type").integer(IntKind::i32))
      .arg(Arg::option("keyword"))
      .arg(Arg::flag("include_hidden"))
      .arg(u32_default("page", "1"))
      .arg(u32_default("size", "50"));
}

std::expected<SkillsList, ReadError> read_skills_list(const ArgMatches& list) {
  Reader r{list};
  return finish(r, SkillsList{.game_id = r.get<OptInt>("game_id"),
                              .device_type = r.get<std::optional<std::int32_t>>("device_type"),
                              .keyword = r.get<OptText>("keyword"),
                              .include_hidden = r.get<bool>("include_hidden"),
                              .page = r.get<std::uint32_t>("page"),
                              .size = r.get<std::uint32_t>("size")});
}

Command skills_validate_arguments(Command validate) { return std::move(validate).arg(pos_text("file")); }

std::expected<SkillsValidate, ReadError> read_skills_validate(const ArgMatches& validate) {
  Reader r{validate};
  return finish(r, SkillsValidate{r.get<std::string>("file")});
}

Command skills_sync_arguments(Command sync) {
  return std::move(sync).arg(pos_text("file")).arg(Arg::flag("dry_run")).arg(Arg::flag("yes").short_name('y'));
}

std::expected<SkillsSync, ReadError> read_skills_sync(const ArgMatches& sync) {
  Reader r{sync};
  return finish(
      r, SkillsSync{.file = r.get<std::string>("file"), .dry_run = r.get<bool>("dry_run"), .yes = r.get<bool>("yes")});
}

Command skills_scaffold_hot_arguments(Command scaffold) {
  return std::move(scaffold)
      .arg(Arg::option("output").short_name('o').required(true))
      .arg(Arg::flag("pc"))
      .arg(Arg::flag("zelda_nspro"));
}

std::expected<SkillsScaffoldHot, ReadError> read_skills_scaffold_hot(const ArgMatches& scaffold) {
  Reader r{scaffold};
  return finish(r, SkillsScaffoldHot{.output = r.get<std::string>("output"),
                                     .pc = r.get<bool>("pc"),
                                     .zelda_nspro = r.get<bool>("zelda_nspro")});
}

}  // namespace zv::cli::commands::oa
