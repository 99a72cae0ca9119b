#include <zv/cli/grammar/cloud/oa_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::oa {

using namespace zv::cli::grammar_kit;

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

// A subcommand of `oa` that holds nested subcommands and needs one.
Command nested(std::string group, Command c) {
  return requires_subcommand(std::move(c).group(ArgGroup(std::move(group))));
}

Command pending_cmd() {
  return nested("Pending",
                sub("pending", "Manage pending shared configurations")
                    .subcommand(sub("list", "List pending configurations"))
                    .subcommand(grouped("Approve", sub("approve", "Approve a pending configuration").arg(pos_i64("id"))))
                    .subcommand(grouped("Reject",
                                        sub("reject", "Reject and delete a pending configuration").arg(pos_i64("id"))))
                    .subcommand(grouped("Certify", sub("certify", "Certify a pending configuration as official")
                                                       .arg(pos_i64("id")))));
}

Command games_cmd() {
  return nested("Games",
      sub("games", "Maintain the games table")
          .subcommand(grouped("List", sub("list", "List all games, including hidden records")
                                          .arg(u32_default("page", "1"))
                                          .arg(u32_default("size", "20"))))
          .subcommand(grouped("Search", sub("search", "Search all games, including hidden records")
                                            .arg(pos_text("keyword"))))
          .subcommand(build_oa_game_field_args(sub("insert", "Insert a new game")
                                                   .group(ArgGroup("Insert"))
                                                   .arg(Arg::option("name").required(true))))
          .subcommand(build_oa_game_field_args(sub("update", "Update an existing game")
                                                   .group(ArgGroup("Update"))
                                                   .arg(pos_i64("game_id"))
                                                   .arg(Arg::option("name"))))
          .subcommand(grouped("FetchIgdb", sub("fetch-igdb", "Fetch candidate metadata from IGDB")
                                               .arg(pos_i64("igdb_id")))));
}

Command translations_cmd() {
  return nested("GameTranslations",
      sub("game-translations", "Maintain localized game names and summaries")
          .subcommand(grouped("List", sub("list", "List translations for one game").arg(pos_i64("game_id"))))
          .subcommand(grouped("Upsert", sub("upsert", "Upsert one localized game translation")
                                            .arg(pos_i64("game_id"))
                                            .arg(pos_text("locale"))
                                            .arg(Arg::option("name"))
                                            .arg(Arg::option("summary"))
                                            .arg(Arg::option("genres_display")
                                                     .help("Comma-separated localized genres, e.g. Racing,Party"))))
          .subcommand(grouped("BatchImport",
                              sub("batch-import", "Batch import translations from JSON").arg(pos_text("file"))))
          .subcommand(grouped("Coverage",
                              sub("coverage", "Show translation coverage for a locale").arg(Arg::option("locale")))));
}

Command skills_cmd() {
  return nested("GameSkills",
      sub("game-skills", "Maintain official game skill mappings")
          .subcommand(grouped("List", sub("list", "List official game skill mappings")
                                          .arg(opt_i64("game_id"))
                                          .arg(Arg::option("device_type").integer(IntKind::i32))
                                          .arg(Arg::option("keyword"))
                                          .arg(Arg::flag("include_hidden"))
                                          .arg(u32_default("page", "1"))
                                          .arg(u32_default("size", "50"))))
          .subcommand(grouped("Validate",
                              sub("validate", "Validate a game skill manifest locally").arg(pos_text("file"))))
          .subcommand(grouped("Sync", sub("sync", "Sync ready skills from a manifest through the OA bulk API")
                                          .arg(pos_text("file"))
                                          .arg(Arg::flag("dry_run"))
                                          .arg(Arg::flag("yes").short_name('y'))))
          .subcommand(grouped("ScaffoldHot", sub("scaffold-hot", "Create a scaffold manifest from OA hot games")
                                                 .arg(Arg::option("output").short_name('o').required(true))
                                                 .arg(Arg::flag("pc"))
                                                 .arg(Arg::flag("zelda_nspro")))));
}

template <class T>
using Maybe = std::optional<std::expected<T, ReadError>>;

Maybe<OaPendingCommand> read_pending(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "list") return OaPendingCommand{PendingList{}};
  if (n == "approve") return OaPendingCommand{PendingApprove{r.get<std::int64_t>("id")}};
  if (n == "reject") return OaPendingCommand{PendingReject{r.get<std::int64_t>("id")}};
  if (n == "certify") return OaPendingCommand{PendingCertify{r.get<std::int64_t>("id")}};
  return std::nullopt;
}

Maybe<OaGamesCommand> read_games(std::string_view n, Reader& r, const ArgMatches& m) {
  if (n == "list")
    return OaGamesCommand{GamesList{.page = r.get<std::uint32_t>("page"), .size = r.get<std::uint32_t>("size")}};
  if (n == "search") return OaGamesCommand{GamesSearch{r.get<std::string>("keyword")}};
  if (n == "insert") {
    std::string name = r.get<std::string>("name");
    auto f = parse_game_field_args(m);
    if (!f) return std::unexpected(f.error());
    return OaGamesCommand{GamesInsert{std::move(name), std::move(*f)}};
  }
  if (n == "update") {
    std::int64_t id = r.get<std::int64_t>("game_id");
    OptText name = r.get<OptText>("name");
    auto f = parse_game_field_args(m);
    if (!f) return std::unexpected(f.error());
    return OaGamesCommand{GamesUpdate{id, std::move(name), std::move(*f)}};
  }
  if (n == "fetch-igdb") return OaGamesCommand{GamesFetchIgdb{r.get<std::int64_t>("igdb_id")}};
  return std::nullopt;
}

Maybe<OaHotGamesCommand> read_hot(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "list") return OaHotGamesCommand{HotList{}};
  if (n == "search") return OaHotGamesCommand{HotSearch{r.get<std::string>("keyword")}};
  if (n == "add")
    return OaHotGamesCommand{HotAdd{.game_id = r.get<std::int64_t>("game_id"),
                                    .default_config_id = r.get<OptInt>("default_config_id"),
                                    .sort_order = r.get<OptInt>("sort_order"),
                                    .visible = r.get<bool>("visible"),
                                    .hidden = r.get<bool>("hidden")}};
  if (n == "update")
    return OaHotGamesCommand{HotUpdate{.hot_id = r.get<std::int64_t>("hot_id"),
                                       .default_config_id = r.get<OptInt>("default_config_id"),
                                       .sort_order = r.get<OptInt>("sort_order"),
                                       .visible = r.get<bool>("visible"),
                                       .hidden = r.get<bool>("hidden")}};
  if (n == "remove") return OaHotGamesCommand{HotRemove{r.get<std::int64_t>("hot_id")}};
  if (n == "sync") return OaHotGamesCommand{HotSync{r.get<std::string>("file")}};
  return std::nullopt;
}

Maybe<OaGameTranslationsCommand> read_translations(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "list") return OaGameTranslationsCommand{TranslationsList{r.get<std::int64_t>("game_id")}};
  if (n == "upsert")
    return OaGameTranslationsCommand{TranslationsUpsert{.game_id = r.get<std::int64_t>("game_id"),
                                                        .locale = r.get<std::string>("locale"),
                                                        .name = r.get<OptText>("name"),
                                                        .summary = r.get<OptText>("summary"),
                                                        .genres_display = r.get<OptText>("genres_display")}};
  if (n == "batch-import") return OaGameTranslationsCommand{TranslationsBatchImport{r.get<std::string>("file")}};
  if (n == "coverage") return OaGameTranslationsCommand{TranslationsCoverage{r.get<OptText>("locale")}};
  return std::nullopt;
}

Maybe<OaGameSkillsCommand> read_skills(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "list")
    return OaGameSkillsCommand{SkillsList{.game_id = r.get<OptInt>("game_id"),
                                          .device_type = r.get<std::optional<std::int32_t>>("device_type"),
                                          .keyword = r.get<OptText>("keyword"),
                                          .include_hidden = r.get<bool>("include_hidden"),
                                          .page = r.get<std::uint32_t>("page"),
                                          .size = r.get<std::uint32_t>("size")}};
  if (n == "validate") return OaGameSkillsCommand{SkillsValidate{r.get<std::string>("file")}};
  if (n == "sync")
    return OaGameSkillsCommand{
        SkillsSync{.file = r.get<std::string>("file"), .dry_run = r.get<bool>("dry_run"), .yes = r.get<bool>("yes")}};
  if (n == "scaffold-hot")
    return OaGameSkillsCommand{SkillsScaffoldHot{
        .output = r.get<std::string>("output"), .pc = r.get<bool>("pc"), .zelda_nspro = r.get<bool>("zelda_nspro")}};
  return std::nullopt;
}

template <class Outer, class Inner>
Maybe<OaCommand> wrap(std::expected<Inner, ReadError> e) {
  if (!e) return std::unexpected(e.error());
  return OaCommand{Outer{std::move(*e)}};
}

}  // namespace

Command build_oa_game_field_args(Command c) {
  return std::move(c)
      .group(ArgGroup("OaGameFieldArgs")
                 .args({"chinese_name", "cover", "cover_backup_url", "website", "category", "web_url", "download_url",
                        "summary", "genres", "platforms", "release_timestamp", "visible", "hidden"}))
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

std::expected<OaGameFieldArgs, ReadError> parse_game_field_args(const ArgMatches& m) {
  Reader r{m};
  OaGameFieldArgs f{.chinese_name = r.get<OptText>("chinese_name"),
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
  return finish_with(r, std::move(f));
}

Command build_hot_games_subcommands(Command c) {
  auto entry = [](Command s, Arg id) {
    return std::move(s)
        .arg(std::move(id))
        .arg(opt_i64("default_config_id"))
        .arg(opt_i64("sort_order"))
        .arg(visible())
        .arg(hidden());
  };
  return std::move(c)
      .subcommand(sub("list", "List hot games"))
      .subcommand(grouped("Search", sub("search", "Search hot games locally from the OA hot-games list")
                                        .arg(pos_text("keyword"))))
      .subcommand(grouped("Add", entry(sub("add", "Add a game to the hot list"), pos_i64("game_id"))))
      .subcommand(grouped("Update", entry(sub("update", "Update a hot game entry"), pos_i64("hot_id"))))
      .subcommand(grouped("Remove", sub("remove", "Remove a hot game entry").arg(pos_i64("hot_id"))))
      .subcommand(grouped("Sync", sub("sync", "Sync hot game sort order and visibility from JSON").arg(pos_text("file"))));
}

Command build_oa_subcommands(Command oa) {
  return std::move(oa)
      .subcommand(sub("status", "Show OA access for the current normal login session"))
      .subcommand(pending_cmd())
      .subcommand(games_cmd())
      .subcommand(nested("HotGames",
                         build_hot_games_subcommands(sub("hot-games", "Maintain the hot_games table"))))
      .subcommand(translations_cmd())
      .subcommand(skills_cmd());
}

Command build_oa_tree(Command oa) {
  return requires_subcommand(build_oa_subcommands(std::move(oa).group(ArgGroup("OaArgs"))))
      .about(std::string(oa_about))
      .long_about(oa_long_about);
}

std::expected<OaCommand, ReadError> read_oa_command(const ArgMatches& oa) {
  return read_level<OaCommand>(oa, [](std::string_view n, Reader&, const ArgMatches& sm) -> Maybe<OaCommand> {
    if (n == "status") return OaCommand{Status{}};
    if (n == "pending") return wrap<Pending>(read_level<OaPendingCommand>(sm, read_pending));
    if (n == "games") return wrap<Games>(read_level<OaGamesCommand>(sm, read_games));
    if (n == "hot-games") return wrap<HotGames>(read_level<OaHotGamesCommand>(sm, read_hot));
    if (n == "game-translations")
      return wrap<GameTranslations>(read_level<OaGameTranslationsCommand>(sm, read_translations));
    if (n == "game-skills") return wrap<GameSkills>(read_level<OaGameSkillsCommand>(sm, read_skills));
    return std::nullopt;
  });
}

}  // namespace zv::cli::commands::oa
