/*
 * Describes the whole `actionset` tree as one value: a builder attaches the subcommands, and a
 * reader turns the matches into a variant holding the record of the chosen one. The record names
 * are the same, in the same namespace, as those in
 * zv/cli/actionset/grammar/cloud/actionset_tree.hpp. One translation unit can therefore include
 * only one of the two headers, and in a program using both the definitions must stay identical,
 * defaults included.
 */
#pragma once

// The sixteen subcommands of `actionset` and the records their lines become.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::actionset {

using OptText = std::optional<std::string>;
using OptInt = std::optional<std::int64_t>;

struct List {
  OptText game;
};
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

using ActionsetCommand = std::variant<List, SyncGames, Show, Export, Validate, Import, SetAction, Patch, SetJoyCon,
                                      SetMeta, ApplySkill, Create, RecordPlay, Delete, Activate, Share>;

// Attaches the sixteen subcommands, in help order, to the command named `actionset`.
zv::args::Command build_actionset_subcommands(zv::args::Command actionset);
// The alternative held by the result tells which subcommand was typed. The type matters, not the
// fields: Delete and Share both hold an id and `yes`, yet stay distinct. A new subcommand needs
// its record in the variant, and each exhaustive visitor must then handle it.
std::expected<ActionsetCommand, zv::args::ReadError> read_actionset_command(const zv::args::ArgMatches& actionset);

}  // namespace zv::cli::commands::actionset
