/*
 * Pairs each `my-games` record with a function that adds its arguments and one that reads the
 * matches back, giving the record or a ReadError. Member defaults such as a size of 20 are what a
 * default-built record holds. Game ids are signed 64-bit numbers here, whereas the `community`
 * record for one game keeps its id as text.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The arguments of the `my-games` subcommands and the records they become.
namespace zv::cli::commands::actionset::my_games {

struct List {
  std::uint32_t size = 20;
};
struct Add {
  std::int64_t game_id = 0;
  std::optional<std::string> added_via;
};
struct Remove {
  std::int64_t game_id = 0;
};
struct BindAction {
  std::int64_t game_id = 0;
  std::string config_id;
};
// Carries the same two flags as `actionset sync-games`; sync_from_actionsets takes them as
// separate arguments, not as this record.
struct SyncFromActionsets {
  bool dry_run = false;
  bool yes = false;
};

zv::args::Command list_arguments(zv::args::Command c);
std::expected<List, zv::args::ReadError> read_list(const zv::args::ArgMatches& m);
zv::args::Command add_arguments(zv::args::Command c);
std::expected<Add, zv::args::ReadError> read_add(const zv::args::ArgMatches& m);
zv::args::Command remove_arguments(zv::args::Command c);
std::expected<Remove, zv::args::ReadError> read_remove(const zv::args::ArgMatches& m);
zv::args::Command bind_action_arguments(zv::args::Command c);
std::expected<BindAction, zv::args::ReadError> read_bind_action(const zv::args::ArgMatches& m);
zv::args::Command sync_arguments(zv::args::Command c);
std::expected<SyncFromActionsets, zv::args::ReadError> read_sync(const zv::args::ArgMatches& m);

}  // namespace zv::cli::commands::actionset::my_games
