#pragma once

// The `oa` administration tree and the records its lines become.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::oa {

using OptText = std::optional<std::string>;
using OptInt = std::optional<std::int64_t>;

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

struct PendingList {};
struct PendingApprove {
  std::int64_t id = 0;
};
struct PendingReject {
  std::int64_t id = 0;
};
struct PendingCertify {
  std::int64_t id = 0;
};
using OaPendingCommand = std::variant<PendingList, PendingApprove, PendingReject, PendingCertify>;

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
using OaGamesCommand = std::variant<GamesList, GamesSearch, GamesInsert, GamesUpdate, GamesFetchIgdb>;

struct HotList {};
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
using OaHotGamesCommand = std::variant<HotList, HotSearch, HotAdd, HotUpdate, HotRemove, HotSync>;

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
using OaGameTranslationsCommand =
    std::variant<TranslationsList, TranslationsUpsert, TranslationsBatchImport, TranslationsCoverage>;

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
using OaGameSkillsCommand = std::variant<SkillsList, SkillsValidate, SkillsSync, SkillsScaffoldHot>;

struct Status {};
struct Pending {
  OaPendingCommand command;
};
struct Games {
  OaGamesCommand command;
};
struct HotGames {
  OaHotGamesCommand command;
};
struct GameTranslations {
  OaGameTranslationsCommand command;
};
struct GameSkills {
  OaGameSkillsCommand command;
};
using OaCommand = std::variant<Status, Pending, Games, HotGames, GameTranslations, GameSkills>;

inline constexpr std::string_view oa_about = "OA admin tools for moderation and game library maintenance";

// The whole `oa` node: group, subcommands, required subcommand, about and long about.
zv::args::Command build_oa_tree(zv::args::Command oa);
// The six subcommands of `oa`, in help order.
zv::args::Command build_oa_subcommands(zv::args::Command oa);
zv::args::Command build_hot_games_subcommands(zv::args::Command hot_games);
// The thirteen game-field options of `oa games insert` and `oa games update`.
zv::args::Command build_oa_game_field_args(zv::args::Command c);
std::expected<OaGameFieldArgs, zv::args::ReadError> parse_game_field_args(const zv::args::ArgMatches& m);
std::expected<OaCommand, zv::args::ReadError> read_oa_command(const zv::args::ArgMatches& oa);

}  // namespace zv::cli::commands::oa
