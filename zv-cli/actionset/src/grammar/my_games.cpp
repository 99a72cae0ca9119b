#include <zv/cli/actionset/grammar/my_games.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::actionset::my_games {

using namespace zv::cli::app::grammar_kit;

namespace {

Arg game_id() { return Arg::option("game_id").integer(IntKind::i64).required(true).help("Game ID"); }

}  // namespace

Command list_arguments(Command c) { return std::move(c).arg(display_size_opt()); }

std::expected<List, ReadError> read_list(const ArgMatches& m) {
  Reader r{m};
  return finish(r, List{.size = r.get<std::uint32_t>("size")});
}

Command add_arguments(Command c) {
  return std::move(c).arg(game_id()).arg(Arg::option("added_via").help("How the game was added, e.g. manual or scan"));
}

std::expected<Add, ReadError> read_add(const ArgMatches& m) {
  Reader r{m};
  return finish(r, Add{.game_id = r.get<std::int64_t>("game_id"), .added_via = r.get<OptText>("added_via")});
}

Command remove_arguments(Command c) { return std::move(c).arg(game_id()); }

std::expected<Remove, ReadError> read_remove(const ArgMatches& m) {
  Reader r{m};
  return finish(r, Remove{.game_id = r.get<std::int64_t>("game_id")});
}

Command bind_action_arguments(Command c) {
  return std::move(c).arg(game_id()).arg(
      Arg::option("config_id").required(true).help("User action set ID, or null to clear the binding"));
}

std::expected<BindAction, ReadError> read_bind_action(const ArgMatches& m) {
  Reader r{m};
  return finish(r, BindAction{.game_id = r.get<std::int64_t>("game_id"), .config_id = r.get<std::string>("config_id")});
}

Command sync_arguments(Command c) {
  return std::move(c)
      .arg(Arg::flag("dry_run").help("Preview changes without modifying My Games"))
      .arg(Arg::flag("yes").short_name('y').help("Skip confirmation prompt"));
}

std::expected<SyncFromActionsets, ReadError> read_sync(const ArgMatches& m) {
  Reader r{m};
  return finish(r, SyncFromActionsets{.dry_run = r.get<bool>("dry_run"), .yes = r.get<bool>("yes")});
}

}  // namespace zv::cli::commands::actionset::my_games
