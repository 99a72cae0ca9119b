#include <zv/cli/actionset/grammar/cloud/actionset_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::actionset {

using namespace zv::cli::app::grammar_kit;

namespace {

constexpr const char* skip_help = "Skip confirmation prompt";
constexpr const char* target_id_help = "Target action set ID";
constexpr const char* device_type_help = "Device type: 0=none, 1=KBM, 2=NSPro, 3=Xbox360";

Arg yes() { return Arg::flag("yes").short_name('y').help(skip_help); }
Arg id(const char* help) { return Arg::positional("id").required(true).help(help); }
Arg text(std::string name, const char* help) { return Arg::option(std::move(name)).help(help); }
Arg i64(std::string name, const char* help) { return Arg::option(std::move(name)).integer(IntKind::i64).help(help); }
Arg flag(std::string name, const char* help) { return Arg::flag(std::move(name)).help(help); }
Arg group_opt() { return Arg::option("group").required(true).help("ActionGroup name (e.g. \"FullBodyActions\")"); }
Arg action_opt() { return Arg::option("action").required(true).help("ActionItem name within the group"); }

}  // namespace

Command list_arguments(Command c) { return std::move(c).arg(text("game", "Filter by game name")); }

std::expected<List, ReadError> read_list(const ArgMatches& m) {
  Reader r{m};
  return finish(r, List{r.get<OptText>("game")});
}

Command sync_games_arguments(Command c) {
  return std::move(c).arg(flag("dry_run", "Preview changes without modifying My Games")).arg(yes());
}

std::expected<SyncGames, ReadError> read_sync_games(const ArgMatches& m) {
  Reader r{m};
  return finish(r, SyncGames{.dry_run = r.get<bool>("dry_run"), .yes = r.get<bool>("yes")});
}

Command show_arguments(Command c) {
  return std::move(c)
      .arg(id("Action set ID"))
      .arg(flag("decode", "Decode and display the config_value payload (ActionGroup[])"))
      .arg(flag("verbose", "Show all fields including keyCodes, mouse axes, sensitivity"));
}

std::expected<Show, ReadError> read_show(const ArgMatches& m) {
  Reader r{m};
  return finish(
      r, Show{.id = r.get<std::string>("id"), .decode = r.get<bool>("decode"), .verbose = r.get<bool>("verbose")});
}

Command export_arguments(Command c) {
  return std::move(c)
      .arg(id("Action set ID to export"))
      .arg(text("output", "Output file path (default: stdout)").short_name('o'));
}

std::expected<Export, ReadError> read_export(const ArgMatches& m) {
  Reader r{m};
  return finish(r, Export{.id = r.get<std::string>("id"), .output = r.get<OptText>("output")});
}

Command validate_arguments(Command c) {
  return std::move(c).arg(Arg::positional("file").required(true).help("Path to the JSON file to validate"));
}

std::expected<Validate, ReadError> read_validate(const ArgMatches& m) {
  Reader r{m};
  return finish(r, Validate{r.get<std::string>("file")});
}

Command import_arguments(Command c) {
  return std::move(c)
      .arg(id(target_id_help))
      .arg(Arg::positional("file").required(true).help("Path to the JSON file to import"))
      .arg(yes());
}

std::expected<Import, ReadError> read_import(const ArgMatches& m) {
  Reader r{m};
  return finish(r,
                Import{.id = r.get<std::string>("id"), .file = r.get<std::string>("file"), .yes = r.get<bool>("yes")});
}

Command set_action_arguments(Command c) {
  return std::move(c)
      .arg(id(target_id_help))
      .arg(group_opt())
      .arg(action_opt())
      .arg(flag("enable", "Enable this action"))
      .arg(flag("disable", "Disable this action"))
      .arg(text("keys", "Comma-separated key codes (e.g. \"W,Space\")"))
      .arg(text("press_type", "Press type: click, press, repeated, or duration"))
      .arg(text("sensitivity", "Sensitivity value"))
      .arg(flag("keyboard_enable", "Enable keyboard output for this visual action"))
      .arg(flag("keyboard_disable", "Disable keyboard output for this visual action"))
      .arg(text("press_duration", "Press duration in milliseconds; 0=hold, -2=repeated, positive=timed/click duration"))
      .arg(yes());
}

std::expected<SetAction, ReadError> read_set_action(const ArgMatches& m) {
  Reader r{m};
  return finish(r, SetAction{.id = r.get<std::string>("id"),
                             .group = r.get<std::string>("group"),
                             .action = r.get<std::string>("action"),
                             .enable = r.get<bool>("enable"),
                             .disable = r.get<bool>("disable"),
                             .keys = r.get<OptText>("keys"),
                             .press_type = r.get<OptText>("press_type"),
                             .sensitivity = r.get<OptText>("sensitivity"),
                             .keyboard_enable = r.get<bool>("keyboard_enable"),
                             .keyboard_disable = r.get<bool>("keyboard_disable"),
                             .press_duration = r.get<OptText>("press_duration"),
                             .yes = r.get<bool>("yes")});
}

Command patch_arguments(Command c) {
  return std::move(c)
      .arg(id(target_id_help))
      .arg(text("op", "Operation: add, replace, remove"))
      .arg(text("path", "JSON Pointer path, e.g. /1/joyConCustomMapping/enabled"))
      .arg(text("value_json", "JSON value for add/replace, e.g. true or {\"x\":1}"))
      .arg(text("value", "String value for add/replace"))
      .arg(text("patch_file", "JSON patch file. Accepts a single op object or an array of op objects"))
      .arg(yes());
}

std::expected<Patch, ReadError> read_patch(const ArgMatches& m) {
  Reader r{m};
  return finish(r, Patch{.id = r.get<std::string>("id"),
                         .op = r.get<OptText>("op"),
                         .path = r.get<OptText>("path"),
                         .value_json = r.get<OptText>("value_json"),
                         .value = r.get<OptText>("value"),
                         .patch_file = r.get<OptText>("patch_file"),
                         .yes = r.get<bool>("yes")});
}

Command set_joycon_arguments(Command c) {
  return std::move(c)
      .arg(id(target_id_help))
      .arg(Arg::option("source").required(true).help("JoyCon source, e.g. leftStickUp"))
      .arg(text("target_type", "Target type: keyboardMouse or xbox360"))
      .arg(text("target_code", "Target code, e.g. keyboard:26 or mouse:moveUp"))
      .arg(text("target_value", "Optional normalized target value"))
      .arg(text("target_vector_x", "Optional mouse/vector X in -1..1"))
      .arg(text("target_vector_y", "Optional mouse/vector Y in -1..1"))
      .arg(flag("remove", "Remove the entry for --source"))
      .arg(yes());
}

std::expected<SetJoyCon, ReadError> read_set_joycon(const ArgMatches& m) {
  Reader r{m};
  return finish(r, SetJoyCon{.id = r.get<std::string>("id"),
                             .source = r.get<std::string>("source"),
                             .target_type = r.get<OptText>("target_type"),
                             .target_code = r.get<OptText>("target_code"),
                             .target_value = r.get<OptText>("target_value"),
                             .target_vector_x = r.get<OptText>("target_vector_x"),
                             .target_vector_y = r.get<OptText>("target_vector_y"),
                             .remove = r.get<bool>("remove"),
                             .yes = r.get<bool>("yes")});
}

Command set_meta_arguments(Command c) {
  return std::move(c)
      .arg(id(target_id_help))
      .arg(text("name", "New display name"))
      .arg(text("introduction", "New introduction/description"))
      .arg(text("url", "New URL metadata"))
      .arg(i64("game_id", "New game ID"))
      .arg(text("game_name", "New game name"))
      .arg(text("device_type", device_type_help))
      .arg(yes());
}

std::expected<SetMeta, ReadError> read_set_meta(const ArgMatches& m) {
  Reader r{m};
  return finish(r, SetMeta{.id = r.get<std::string>("id"),
                           .name = r.get<OptText>("name"),
                           .introduction = r.get<OptText>("introduction"),
                           .url = r.get<OptText>("url"),
                           .game_id = r.get<OptInt>("game_id"),
                           .game_name = r.get<OptText>("game_name"),
                           .device_type = r.get<OptText>("device_type"),
                           .yes = r.get<bool>("yes")});
}

Command apply_skill_arguments(Command c) {
  return std::move(c)
      .arg(id(target_id_help))
      .arg(group_opt())
      .arg(action_opt())
      .arg(i64("skill_id", "Official skill ID to apply"))
      .arg(text("skill_key", "Official skill key to apply"))
      .arg(i64("game_id", "Game ID to query; defaults to the action set game_id"))
      .arg(text("device_type", "Device type to query; defaults to the action set device_type"))
      .arg(text("locale", "Preferred locale, e.g. zh-CN"))
      .arg(text("category", "Optional skill category filter"))
      .arg(yes());
}

std::expected<ApplySkill, ReadError> read_apply_skill(const ArgMatches& m) {
  Reader r{m};
  return finish(r, ApplySkill{.id = r.get<std::string>("id"),
                              .group = r.get<std::string>("group"),
                              .action = r.get<std::string>("action"),
                              .skill_id = r.get<OptInt>("skill_id"),
                              .skill_key = r.get<OptText>("skill_key"),
                              .game_id = r.get<OptInt>("game_id"),
                              .device_type = r.get<OptText>("device_type"),
                              .locale = r.get<OptText>("locale"),
                              .category = r.get<OptText>("category"),
                              .yes = r.get<bool>("yes")});
}

Command create_arguments(Command c) {
  return std::move(c)
      .arg(Arg::option("name").required(true).help("Display name for the action set"))
      .arg(text("game", "Game to associate with (optional)"))
      .arg(i64("game_id", "Game ID to associate with"))
      .arg(text("game_name", "Game name to associate with"))
      .arg(text("introduction", "Introduction/description for the action set"))
      .arg(text("url", "URL metadata for the action set"))
      .arg(text("device_type", device_type_help).default_value("1"));
}

std::expected<Create, ReadError> read_create(const ArgMatches& m) {
  Reader r{m};
  return finish(r, Create{.name = r.get<std::string>("name"),
                          .game = r.get<OptText>("game"),
                          .game_id = r.get<OptInt>("game_id"),
                          .game_name = r.get<OptText>("game_name"),
                          .introduction = r.get<OptText>("introduction"),
                          .url = r.get<OptText>("url"),
                          .device_type = r.get<std::string>("device_type")});
}

Command record_play_arguments(Command c) {
  return std::move(c)
      .arg(id("Action set ID"))
      .arg(i64("duration_sec", "Positive play duration in seconds").required(true));
}

std::expected<RecordPlay, ReadError> read_record_play(const ArgMatches& m) {
  Reader r{m};
  return finish(r, RecordPlay{.id = r.get<std::string>("id"), .duration_sec = r.get<std::int64_t>("duration_sec")});
}

Command delete_arguments(Command c) { return std::move(c).arg(id("Action set ID to delete")).arg(yes()); }

std::expected<Delete, ReadError> read_delete(const ArgMatches& m) {
  Reader r{m};
  return finish(r, Delete{.id = r.get<std::string>("id"), .yes = r.get<bool>("yes")});
}

Command activate_arguments(Command c) { return std::move(c).arg(id("Action set ID to activate")); }

std::expected<Activate, ReadError> read_activate(const ArgMatches& m) {
  Reader r{m};
  return finish(r, Activate{r.get<std::string>("id")});
}

Command share_arguments(Command c) { return std::move(c).arg(id("Action set ID to share")).arg(yes()); }

std::expected<Share, ReadError> read_share(const ArgMatches& m) {
  Reader r{m};
  return finish(r, Share{.id = r.get<std::string>("id"), .yes = r.get<bool>("yes")});
}

}  // namespace zv::cli::commands::actionset
