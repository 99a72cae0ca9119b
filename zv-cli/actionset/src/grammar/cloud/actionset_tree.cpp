#include <zv/cli/grammar/cloud/actionset_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::actionset {

using namespace zv::cli::grammar_kit;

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

Command build_actionset_subcommands(Command c) {
  return std::move(c)
      .subcommand(grouped("List", sub("list", "List all action sets, optionally filtered by game")
                                      .arg(text("game", "Filter by game name"))))
      .subcommand(grouped("SyncGames", sub("sync-games", "Add games from your action sets to My Games")
                                           .arg(flag("dry_run", "Preview changes without modifying My Games"))
                                           .arg(yes())))
      .subcommand(grouped(
          "Show", sub("show", "Show details of a specific action set")
                      .arg(id("Action set ID"))
                      .arg(flag("decode", "Decode and display the config_value payload (ActionGroup[])"))
                      .arg(flag("verbose", "Show all fields including keyCodes, mouse axes, sensitivity"))))
      .subcommand(grouped("Export", sub("export", "Export an action set to a local JSON file")
                                        .arg(id("Action set ID to export"))
                                        .arg(text("output", "Output file path (default: stdout)").short_name('o'))))
      .subcommand(grouped("Validate", sub("validate", "Validate a local action-set JSON file against the schema")
                                          .arg(Arg::positional("file").required(true).help(
                                              "Path to the JSON file to validate"))))
      .subcommand(grouped("Import", sub("import", "Import (upload) a local JSON file into an existing action set")
                                        .arg(id(target_id_help))
                                        .arg(Arg::positional("file").required(true).help(
                                            "Path to the JSON file to import"))
                                        .arg(yes())))
      .subcommand(grouped(
          "SetAction",
          sub("set-action", "Modify a single action mapping inside an action set")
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
              .arg(text("press_duration",
                        "Press duration in milliseconds; 0=hold, -2=repeated, positive=timed/click duration"))
              .arg(yes())))
      .subcommand(grouped(
          "Patch", sub("patch", "Apply a JSON Pointer patch to an action set")
                       .arg(id(target_id_help))
                       .arg(text("op", "Operation: add, replace, remove"))
                       .arg(text("path", "JSON Pointer path, e.g. /1/joyConCustomMapping/enabled"))
                       .arg(text("value_json", "JSON value for add/replace, e.g. true or {\"x\":1}"))
                       .arg(text("value", "String value for add/replace"))
                       .arg(text("patch_file", "JSON patch file. Accepts a single op object or an array of op objects"))
                       .arg(yes())))
      .subcommand(grouped(
          "SetJoyCon", sub("set-joycon", "Upsert or remove a JoyCon mapping entry")
                           .arg(id(target_id_help))
                           .arg(Arg::option("source").required(true).help("JoyCon source, e.g. leftStickUp"))
                           .arg(text("target_type", "Target type: keyboardMouse or xbox360"))
                           .arg(text("target_code", "Target code, e.g. keyboard:26 or mouse:moveUp"))
                           .arg(text("target_value", "Optional normalized target value"))
                           .arg(text("target_vector_x", "Optional mouse/vector X in -1..1"))
                           .arg(text("target_vector_y", "Optional mouse/vector Y in -1..1"))
                           .arg(flag("remove", "Remove the entry for --source"))
                           .arg(yes())))
      .subcommand(grouped("SetMeta", sub("set-meta", "Update action set metadata without changing mappings")
                                         .arg(id(target_id_help))
                                         .arg(text("name", "New display name"))
                                         .arg(text("introduction", "New introduction/description"))
                                         .arg(text("url", "New URL metadata"))
                                         .arg(i64("game_id", "New game ID"))
                                         .arg(text("game_name", "New game name"))
                                         .arg(text("device_type", device_type_help))
                                         .arg(yes())))
      .subcommand(grouped(
          "ApplySkill",
          sub("apply-skill", "Apply an official game skill mapping to one action")
              .arg(id(target_id_help))
              .arg(group_opt())
              .arg(action_opt())
              .arg(i64("skill_id", "Official skill ID to apply"))
              .arg(text("skill_key", "Official skill key to apply"))
              .arg(i64("game_id", "Game ID to query; defaults to the action set game_id"))
              .arg(text("device_type", "Device type to query; defaults to the action set device_type"))
              .arg(text("locale", "Preferred locale, e.g. zh-CN"))
              .arg(text("category", "Optional skill category filter"))
              .arg(yes())))
      .subcommand(grouped(
          "Create", sub("create", "Create a new empty action set")
                        .arg(Arg::option("name").required(true).help("Display name for the action set"))
                        .arg(text("game", "Game to associate with (optional)"))
                        .arg(i64("game_id", "Game ID to associate with"))
                        .arg(text("game_name", "Game name to associate with"))
                        .arg(text("introduction", "Introduction/description for the action set"))
                        .arg(text("url", "URL metadata for the action set"))
                        .arg(text("device_type", device_type_help).default_value("1"))))
      .subcommand(grouped("RecordPlay", sub("record-play", "Record one play session duration for an action set")
                                            .arg(id("Action set ID"))
                                            .arg(i64("duration_sec", "Positive play duration in seconds")
                                                     .required(true))))
      .subcommand(grouped("Delete",
                          sub("delete", "Delete an action set (irreversible)").arg(id("Action set ID to delete")).arg(yes())))
      .subcommand(grouped("Activate", sub("activate", "Set an action set as the active configuration")
                                          .arg(id("Action set ID to activate"))))
      .subcommand(grouped("Share",
                          sub("share", "Share an action set to the community").arg(id("Action set ID to share")).arg(yes())));
}

std::expected<ActionsetCommand, ReadError> read_actionset_command(const ArgMatches& m) {
  Reader top{m};
  std::string_view n = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  Reader r{m.subcommand_matches()};
  auto s = [&](std::string_view id) { return r.get<std::string>(id); };
  auto o = [&](std::string_view id) { return r.get<OptText>(id); };
  auto i = [&](std::string_view id) { return r.get<OptInt>(id); };
  auto f = [&](std::string_view id) { return r.get<bool>(id); };
  ActionsetCommand c;
  if (n == "list") c = List{o("game")};
  else if (n == "sync-games") c = SyncGames{.dry_run = f("dry_run"), .yes = f("yes")};
  else if (n == "show") c = Show{.id = s("id"), .decode = f("decode"), .verbose = f("verbose")};
  else if (n == "export") c = Export{.id = s("id"), .output = o("output")};
  else if (n == "validate") c = Validate{s("file")};
  else if (n == "import") c = Import{.id = s("id"), .file = s("file"), .yes = f("yes")};
  else if (n == "set-action")
    c = SetAction{.id = s("id"),
                  .group = s("group"),
                  .action = s("action"),
                  .enable = f("enable"),
                  .disable = f("disable"),
                  .keys = o("keys"),
                  .press_type = o("press_type"),
                  .sensitivity = o("sensitivity"),
                  .keyboard_enable = f("keyboard_enable"),
                  .keyboard_disable = f("keyboard_disable"),
                  .press_duration = o("press_duration"),
                  .yes = f("yes")};
  else if (n == "patch")
    c = Patch{.id = s("id"),
              .op = o("op"),
              .path = o("path"),
              .value_json = o("value_json"),
              .value = o("value"),
              .patch_file = o("patch_file"),
              .yes = f("yes")};
  else if (n == "set-joycon")
    c = SetJoyCon{.id = s("id"),
                  .source = s("source"),
                  .target_type = o("target_type"),
                  .target_code = o("target_code"),
                  .target_value = o("target_value"),
                  .target_vector_x = o("target_vector_x"),
                  .target_vector_y = o("target_vector_y"),
                  .remove = f("remove"),
                  .yes = f("yes")};
  else if (n == "set-meta")
    c = SetMeta{.id = s("id"),
                .name = o("name"),
                .introduction = o("introduction"),
                .url = o("url"),
                .game_id = i("game_id"),
                .game_name = o("game_name"),
                .device_type = o("device_type"),
                .yes = f("yes")};
  else if (n == "apply-skill")
    c = ApplySkill{.id = s("id"),
                   .group = s("group"),
                   .action = s("action"),
                   .skill_id = i("skill_id"),
                   .skill_key = o("skill_key"),
                   .game_id = i("game_id"),
                   .device_type = o("device_type"),
                   .locale = o("locale"),
                   .category = o("category"),
                   .yes = f("yes")};
  else if (n == "create")
    c = Create{.name = s("name"),
               .game = o("game"),
               .game_id = i("game_id"),
               .game_name = o("game_name"),
               .introduction = o("introduction"),
               .url = o("url"),
               .device_type = s("device_type")};
  else if (n == "record-play") c = RecordPlay{.id = s("id"), .duration_sec = r.get<std::int64_t>("duration_sec")};
  else if (n == "delete") c = Delete{.id = s("id"), .yes = f("yes")};
  else if (n == "activate") c = Activate{s("id")};
  else if (n == "share") c = Share{.id = s("id"), .yes = f("yes")};
  else return std::unexpected(zv::args::unrecognized_subcommand_error(n));
  return finish_with(r, std::move(c));
}

}  // namespace zv::cli::commands::actionset
