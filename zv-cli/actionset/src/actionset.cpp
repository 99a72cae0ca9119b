// The rows of `actionset`, in the order of its help.
#include <zv/cli/actionset/family.hpp>

#include "actionset/commands.hpp"

namespace zv::cli::commands::actionset {

namespace {

// Adapts the shared sync to the shape of the other commands, a record and a context, so that it
// can stand in a row. It is no coroutine itself: it returns the awaitable of sync_from_actionsets.
// The flags are passed by value, so `args` need not outlive this call, but `ctx` goes on by
// reference and must live until the awaitable ends.
asio::awaitable<int> run_sync_games(const SyncGames& args, zv::cli::app::Context& ctx) {
  return my_games::sync_from_actionsets(ctx, args.dry_run, args.yes);
}

}  // namespace

// Each row joins the word and help text to the functions that serve them. The same reader appears
// twice, in `read` through check_with and in `run` through run_with, and the two must agree: for
// `show`, both name read_show, and run_show takes the Show it yields. Naming another command's
// reader in `read` alone would still compile where only the record differs, and would check the
// line against the wrong arguments.
zv::cli::app::Subcommands subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  // Static storage keeps the rows alive after the function returns, so a result that merely refers
  // to them stays valid; constexpr has them built at compile time, so each function named in a row
  // must be usable as a constant. Most runners are coroutines, but run_validate returns a plain
  // int, and run_with takes both forms.
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "list",
       .about = "List all action sets, optionally filtered by game",
       .grammar = list_arguments,
       .read = check_with<read_list>,
       .run = run_with<read_list, run_list>},
      {.word = "sync-games",
       .about = "Add games from your action sets to My Games",
       .grammar = sync_games_arguments,
       .read = check_with<read_sync_games>,
       .run = run_with<read_sync_games, run_sync_games>},
      {.word = "show",
       .about = "Show details of a specific action set",
       .grammar = show_arguments,
       .read = check_with<read_show>,
       .run = run_with<read_show, run_show>},
      {.word = "export",
       .about = "Export an action set to a local JSON file",
       .grammar = export_arguments,
       .read = check_with<read_export>,
       .run = run_with<read_export, run_export>},
      {.word = "validate",
       .about = "Validate a local action-set JSON file against the schema",
       .grammar = validate_arguments,
       .read = check_with<read_validate>,
       .run = run_with<read_validate, run_validate>},
      {.word = "import",
       .about = "Import (upload) a local JSON file into an existing action set",
       .grammar = import_arguments,
       .read = check_with<read_import>,
       .run = run_with<read_import, run_import>},
      {.word = "set-action",
       .about = "Modify a single action mapping inside an action set",
       .grammar = set_action_arguments,
       .read = check_with<read_set_action>,
       .run = run_with<read_set_action, run_set_action>},
      {.word = "patch",
       .about = "Apply a JSON Pointer patch to an action set",
       .grammar = patch_arguments,
       .read = check_with<read_patch>,
       .run = run_with<read_patch, run_patch>},
      {.word = "set-joycon",
       .about = "Upsert or remove a JoyCon mapping entry",
       .grammar = set_joycon_arguments,
       .read = check_with<read_set_joycon>,
       .run = run_with<read_set_joycon, run_set_joycon>},
      {.word = "set-meta",
       .about = "Update action set metadata without changing mappings",
       .grammar = set_meta_arguments,
       .read = check_with<read_set_meta>,
       .run = run_with<read_set_meta, run_set_meta>},
      {.word = "apply-skill",
       .about = "Apply an official game skill mapping to one action",
       .grammar = apply_skill_arguments,
       .read = check_with<read_apply_skill>,
       .run = run_with<read_apply_skill, run_apply_skill>},
      {.word = "create",
       .about = "Create a new empty action set",
       .grammar = create_arguments,
       .read = check_with<read_create>,
       .run = run_with<read_create, run_create>},
      {.word = "record-play",
       .about = "Record one play session duration for an action set",
       .grammar = record_play_arguments,
       .read = check_with<read_record_play>,
       .run = run_with<read_record_play, run_record_play>},
      {.word = "delete",
       .about = "Delete an action set (irreversible)",
       .grammar = delete_arguments,
       .read = check_with<read_delete>,
       .run = run_with<read_delete, run_delete>},
      {.word = "activate",
       .about = "Set an action set as the active configuration",
       .grammar = activate_arguments,
       .read = check_with<read_activate>,
       .run = run_with<read_activate, run_activate>},
      {.word = "share",
       .about = "Share an action set to the community",
       .grammar = share_arguments,
       .read = check_with<read_share>,
       .run = run_with<read_share, run_share>},
  };
  // The array converts to Subcommands here, with its length taken from the type, so adding a row
  // needs no count to be updated.
  return rows;
}

}  // namespace zv::cli::commands::actionset
