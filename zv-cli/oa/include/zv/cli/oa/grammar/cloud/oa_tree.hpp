#pragma once

// The `oa` administration tree: its long description, the arguments of each subcommand and the
// records they become.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::oa {

using OptText = std::optional<std::string>;
using OptInt = std::optional<std::int64_t>;

// ---- oa pending: approve, reject, certify
struct PendingId {
  std::int64_t id = 0;
};
zv::args::Command pending_id_argument(zv::args::Command c);
std::expected<PendingId, zv::args::ReadError> read_pending_id(const zv::args::ArgMatches& m);

// ---- oa games
struct OaGameFieldArgs {
  OptText chinese_name;
  OptText cover;
  OptText cover_backup_url;
  OptText website;
  OptText category;
  OptText web_url;
  OptText download_url;
  OptText summary;
  OptText genres;
  OptText platforms;
  OptInt release_timestamp;
  bool visible = false;
  bool hidden = false;
};
struct GamesList {
  std::uint32_t page = 1;
  std::uint32_t size = 20;
};
struct GamesSearch {
  std::string keyword;
};
struct GamesInsert {
  std::string name;
  OaGameFieldArgs fields;
};
struct GamesUpdate {
  std::int64_t game_id = 0;
  OptText name;
  OaGameFieldArgs fields;
};
struct GamesFetchIgdb {
  std::int64_t igdb_id = 0;
};
zv::args::Command games_list_arguments(zv::args::Command list);
std::expected<GamesList, zv::args::ReadError> read_games_list(const zv::args::ArgMatches& list);
zv::args::Command games_search_arguments(zv::args::Command search);
std::expected<GamesSearch, zv::args::ReadError> read_games_search(const zv::args::ArgMatches& search);
zv::args::Command games_insert_arguments(zv::args::Command insert);
std::expected<GamesInsert, zv::args::ReadError> read_games_insert(const zv::args::ArgMatches& insert);
zv::args::Command games_update_arguments(zv::args::Command update);
std::expected<GamesUpdate, zv::args::ReadError> read_games_update(const zv::args::ArgMatches& update);
zv::args::Command games_fetch_igdb_arguments(zv::args::Command fetch);
std::expected<GamesFetchIgdb, zv::args::ReadError> read_games_fetch_igdb(const zv::args::ArgMatches& fetch);

// ---- oa hot-games
struct HotSearch {
  std::string keyword;
};
struct HotAdd {
  std::int64_t game_id = 0;
  OptInt default_config_id;
  OptInt sort_order;
  bool visible = false;
  bool hidden = false;
};
struct HotUpdate {
  std::int64_t hot_id = 0;
  OptInt default_config_id;
  OptInt sort_order;
  bool visible = false;
  bool hidden = false;
};
struct HotRemove {
  std::int64_t hot_id = 0;
};
struct HotSync {
  std::string file;
};
zv::args::Command hot_search_arguments(zv::args::Command search);
std::expected<HotSearch, zv::args::ReadError> read_hot_search(const zv::args::ArgMatches& search);
zv::args::Command hot_add_arguments(zv::args::Command add);
std::expected<HotAdd, zv::args::ReadError> read_hot_add(const zv::args::ArgMatches& add);
zv::args::Command hot_update_arguments(zv::args::Command update);
std::expected<HotUpdate, zv::args::ReadError> read_hot_update(const zv::args::ArgMatches& update);
zv::args::Command hot_remove_arguments(zv::args::Command remove);
std::expected<HotRemove, zv::args::ReadError> read_hot_remove(const zv::args::ArgMatches& remove);
zv::args::Command hot_sync_arguments(zv::args::Command sync);
std::expected<HotSync, zv::args::ReadError> read_hot_sync(const zv::args::ArgMatches& sync);

// ---- oa game-translations
struct TranslationsList {
  std::int64_t game_id = 0;
};
struct TranslationsUpsert {
  std::int64_t game_id = 0;
  std::string locale;
  OptText name;
  OptText summary;
  OptText genres_display;
};
struct TranslationsBatchImport {
  std::string file;
};
struct TranslationsCoverage {
  OptText locale;
};
zv::args::Command translations_list_arguments(zv::args::Command list);
std::expected<TranslationsList, zv::args::ReadError> read_translations_list(const zv::args::ArgMatches& list);
zv::args::Command translations_upsert_arguments(zv::args::Command upsert);
std::expected<TranslationsUpsert, zv::args::ReadError> read_translations_upsert(const zv::args::ArgMatches& upsert);
zv::args::Command translations_batch_import_arguments(zv::args::Command batch);
std::expected<TranslationsBatchImport, zv::args::ReadError> read_translations_batch_import(
    const zv::args::ArgMatches& batch);
zv::args::Command translations_coverage_arguments(zv::args::Command coverage);
std::expected<TranslationsCoverage, zv::args::ReadError> read_translations_coverage(
    const zv::args::ArgMatches& coverage);

// ---- oa game-skills
struct SkillsList {
  OptInt game_id;
  std::optional<std::int32_t> device_type;
  OptText keyword;
  bool include_hidden = false;
  std::uint32_t page = 1;
  std::uint32_t size = 50;
};
struct SkillsValidate {
  std::string file;
};
struct SkillsSync {
  std::string file;
  bool dry_run = false;
  bool yes = false;
};
struct SkillsScaffoldHot {
  std::string output;
  bool pc = false;
  bool zelda_nspro = false;
};
zv::args::Command skills_list_arguments(zv::args::Command list);
std::expected<SkillsList, zv::args::ReadError> read_skills_list(const zv::args::ArgMatches& list);
zv::args::Command skills_validate_arguments(zv::args::Command validate);
std::expected<SkillsValidate, zv::args::ReadError> read_skills_validate(const zv::args::ArgMatches& validate);
zv::args::Command skills_sync_arguments(zv::args::Command sync);
std::expected<SkillsSync, zv::args::ReadError> read_skills_sync(const zv::args::ArgMatches& sync);
zv::args::Command skills_scaffold_hot_arguments(zv::args::Command scaffold);
std::expected<SkillsScaffoldHot, zv::args::ReadError> read_skills_scaffold_hot(const zv::args::ArgMatches& scaffold);

}  // namespace zv::cli::commands::oa
