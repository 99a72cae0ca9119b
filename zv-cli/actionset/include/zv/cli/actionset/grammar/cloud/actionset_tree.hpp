/*
 * Gives each subcommand a plain record and two functions: one adds its arguments to a command, the
 * other turns the parsed matches into the record or a ReadError. The table in actionset.cpp joins
 * them: the first is a row's `grammar`, and the reader serves both the row's `read` check and its
 * `run`, which goes with the command taking the record. The records check nothing themselves.
 * Rules between options, and the parsing of some numbers kept as text, are left to the commands.
 */
#pragma once

// The arguments of the sixteen subcommands of `actionset` and the records they become.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::actionset {

using OptText = std::optional<std::string>;
using OptInt = std::optional<std::int64_t>;

struct List {
  OptText game;
};
// Both flags go to my_games::sync_from_actionsets one by one, so a field added here has no effect
// until run_sync_games passes it on.
struct SyncGames {
  bool dry_run = false;
  bool yes = false;
};
struct Show {
  std::string id;
  bool decode = false;
  bool verbose = false;
};
struct Export {
  std::string id;
  OptText output;
};
struct Validate {
  std::string file;
};
struct Import {
  std::string id;
  std::string file;
  bool yes = false;
};
// Two separate flags for on and off let the record hold a line that gives both. run_set_action
// hands both pairs to action_flag_conflict and stops on a conflict before it fetches anything.
struct SetAction {
  std::string id;
  std::string group;
  std::string action;
  bool enable = false;
  bool disable = false;
  OptText keys;
  OptText press_type;
  OptText sensitivity;
  bool keyboard_enable = false;
  bool keyboard_disable = false;
  OptText press_duration;
  bool yes = false;
};
struct Patch {
  std::string id;
  OptText op;
  OptText path;
  OptText value_json;
  OptText value;
  OptText patch_file;
  bool yes = false;
};
// The target type and code are optional here because `remove` works without them; run_set_joycon
// asks for them otherwise. The value and the two vector parts stay text until that command parses
// them, so a bad number is reported under its option name.
struct SetJoyCon {
  std::string id;
  std::string source;
  OptText target_type;
  OptText target_code;
  OptText target_value;
  OptText target_vector_x;
  OptText target_vector_y;
  bool remove = false;
  bool yes = false;
};
struct SetMeta {
  std::string id;
  OptText name;
  OptText introduction;
  OptText url;
  OptInt game_id;
  OptText game_name;
  OptText device_type;
  bool yes = false;
};
// Exactly one of skill_id and skill_key must be set, which run_apply_skill checks first. game_id
// and device_type replace the record's own values in the skill lookup when given.
struct ApplySkill {
  std::string id;
  std::string group;
  std::string action;
  OptInt skill_id;
  OptText skill_key;
  OptInt game_id;
  OptText device_type;
  OptText locale;
  OptText category;
  bool yes = false;
};
struct Create {
  std::string name;
  OptText game;
  OptInt game_id;
  OptText game_name;
  OptText introduction;
  OptText url;
  // Kept as text, like the optional device types of the other records, but with a default, so a
  // reader of this field needs no test for absence.
  std::string device_type = "1";
};
struct RecordPlay {
  std::string id;
  std::int64_t duration_sec = 0;
};
struct Delete {
  std::string id;
  bool yes = false;
};
struct Activate {
  std::string id;
};
struct Share {
  std::string id;
  bool yes = false;
};

zv::args::Command list_arguments(zv::args::Command c);
std::expected<List, zv::args::ReadError> read_list(const zv::args::ArgMatches& m);
zv::args::Command sync_games_arguments(zv::args::Command c);
std::expected<SyncGames, zv::args::ReadError> read_sync_games(const zv::args::ArgMatches& m);
zv::args::Command show_arguments(zv::args::Command c);
std::expected<Show, zv::args::ReadError> read_show(const zv::args::ArgMatches& m);
zv::args::Command export_arguments(zv::args::Command c);
std::expected<Export, zv::args::ReadError> read_export(const zv::args::ArgMatches& m);
zv::args::Command validate_arguments(zv::args::Command c);
std::expected<Validate, zv::args::ReadError> read_validate(const zv::args::ArgMatches& m);
zv::args::Command import_arguments(zv::args::Command c);
std::expected<Import, zv::args::ReadError> read_import(const zv::args::ArgMatches& m);
zv::args::Command set_action_arguments(zv::args::Command c);
std::expected<SetAction, zv::args::ReadError> read_set_action(const zv::args::ArgMatches& m);
zv::args::Command patch_arguments(zv::args::Command c);
std::expected<Patch, zv::args::ReadError> read_patch(const zv::args::ArgMatches& m);
zv::args::Command set_joycon_arguments(zv::args::Command c);
std::expected<SetJoyCon, zv::args::ReadError> read_set_joycon(const zv::args::ArgMatches& m);
zv::args::Command set_meta_arguments(zv::args::Command c);
std::expected<SetMeta, zv::args::ReadError> read_set_meta(const zv::args::ArgMatches& m);
zv::args::Command apply_skill_arguments(zv::args::Command c);
std::expected<ApplySkill, zv::args::ReadError> read_apply_skill(const zv::args::ArgMatches& m);
zv::args::Command create_arguments(zv::args::Command c);
std::expected<Create, zv::args::ReadError> read_create(const zv::args::ArgMatches& m);
zv::args::Command record_play_arguments(zv::args::Command c);
std::expected<RecordPlay, zv::args::ReadError> read_record_play(const zv::args::ArgMatches& m);
zv::args::Command delete_arguments(zv::args::Command c);
std::expected<Delete, zv::args::ReadError> read_delete(const zv::args::ArgMatches& m);
zv::args::Command activate_arguments(zv::args::Command c);
std::expected<Activate, zv::args::ReadError> read_activate(const zv::args::ArgMatches& m);
zv::args::Command share_arguments(zv::args::Command c);
std::expected<Share, zv::args::ReadError> read_share(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::actionset
