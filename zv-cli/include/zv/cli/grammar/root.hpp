#pragma once

// The root of the command line: the program's name, version and texts, the
// global `--json` switch and the 24 top-level commands, and the one parse
// entry every command line (other than the gated `device`) goes through.

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/grammar/actionset.hpp>
#include <zv/cli/grammar/ble.hpp>
#include <zv/cli/grammar/community.hpp>
#include <zv/cli/grammar/config.hpp>
#include <zv/cli/grammar/daemon.hpp>
#include <zv/cli/grammar/developer.hpp>
#include <zv/cli/grammar/doctor.hpp>
#include <zv/cli/grammar/game_skills.hpp>
#include <zv/cli/grammar/games.hpp>
#include <zv/cli/grammar/hid.hpp>
#include <zv/cli/grammar/joycon.hpp>
#include <zv/cli/grammar/mock.hpp>
#include <zv/cli/grammar/monitor.hpp>
#include <zv/cli/grammar/my_games.hpp>
#include <zv/cli/grammar/oa.hpp>
#include <zv/cli/grammar/ondrel.hpp>
#include <zv/cli/grammar/perception.hpp>
#include <zv/cli/grammar/plugin.hpp>
#include <zv/cli/grammar/profile.hpp>
#include <zv/cli/grammar/sim.hpp>

namespace zv::cli {

struct Login {};
struct Logout {};
struct Status {};
struct Capabilities {};

// One alternative per top-level command, in the order of the root help.
using Commands = std::variant<Login,                                     // login
                              Logout,                                    // logout
                              Status,                                    // status
                              commands::profile::ProfileCommand,         // profile
                              commands::actionset::ActionsetArgs,        // actionset (as)
                              commands::community::CommunityArgs,        // community (c)
                              commands::game_skills::GameSkillArgs,      // game-skills
                              commands::games::GamesArgs,                // games
                              commands::my_games::MyGamesArgs,           // my-games
                              commands::perception::PerceptionArgs,      // perception (pcv)
                              commands::daemon::DaemonArgs,              // daemon
                              commands::doctor::DoctorArgs,              // doctor
                              commands::ondrel::OndrelArgs,              // ondrel
                              commands::ble::BleArgs,                    // ble
                              commands::joycon::JoyconArgs,              // joycon
                              commands::sim::SimArgs,                    // sim
                              commands::mock::MockArgs,                  // mock
                              commands::hid::HidArgs,                    // hid
                              commands::monitor::MonitorArgs,            // monitor (mon)
                              commands::config::ConfigArgs,              // config
                              Capabilities,                              // capabilities
                              commands::developer::DeveloperArgs,        // developer (dev)
                              commands::oa::OaArgs,                      // oa
                              commands::plugin::PluginArgs>;             // plugin

struct Cli {
  bool json = false;  // --json anywhere on the line
  Commands command;

  // Copying, moving and destroying the command tree instantiates code for every command
  // record; defined once in the grammar, not in every file that passes a parse around.
  Cli(bool json, Commands command);
  Cli(const Cli&) = delete;
  Cli(Cli&&) noexcept;
  Cli& operator=(const Cli&) = delete;
  Cli& operator=(Cli&&) noexcept;
  ~Cli();
};

inline constexpr std::string_view program_version = "3.0.0";

// The complete definition, built anew on every call.
zv::args::Command root_command();
// Appends the 24 top-level commands, each with its subtree, in help order.
zv::args::Command augment_subcommands(zv::args::Command root);
// The selected top-level command as its record.
std::expected<Commands, zv::args::ReadError> read_commands(const zv::args::ArgMatches& m);

// What the parse entry decided: a command to run, or a text to print and the
// status to end with (help and version: stdout, 0; usage errors: stderr, 2).
struct ParseOutcome {
  std::optional<Cli> cli;
  zv::args::ArgMatches matches;  // the whole match tree when `cli` is set
  int status = 0;
  std::string text;
  bool to_stderr = false;
};

// argv as the operating system gave it: argv[0] is the program path, whose
// file name names the program in usage lines.
ParseOutcome parse_root(std::span<const std::string> argv);
ParseOutcome parse_root(int argc, char** argv);

}  // namespace zv::cli
