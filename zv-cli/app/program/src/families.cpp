// The program's command families, one row each, in the order of the root help. Adding a family
// is one include and one row here; see zv-cli/CONTRIBUTING.md.
#include <zv/cli/program.hpp>

#include <zv/cli/actionset/family.hpp>
#include <zv/cli/commands/auth.hpp>
#include <zv/cli/commands/capabilities.hpp>
#include <zv/cli/config/commands.hpp>
#include <zv/cli/daemon/commands.hpp>
#include <zv/cli/developer/commands.hpp>
#include <zv/cli/commands/device.hpp>
#include <zv/cli/game_skills/commands.hpp>
#include <zv/cli/games/commands.hpp>
#include <zv/cli/perception/commands.hpp>
#include <zv/cli/grammar/actionset.hpp>
#include <zv/cli/ble/family.hpp>
#include <zv/cli/grammar/ble.hpp>
#include <zv/cli/grammar/community.hpp>
#include <zv/cli/doctor/family.hpp>
#include <zv/cli/doctor/grammar.hpp>
#include <zv/cli/hid/grammar.hpp>
#include <zv/cli/grammar/joycon.hpp>
#include <zv/cli/mock/grammar.hpp>
#include <zv/cli/monitor/grammar.hpp>
#include <zv/cli/grammar/my_games.hpp>
#include <zv/cli/grammar/oa.hpp>
#include <zv/cli/perception/grammar.hpp>
#include <zv/cli/grammar/ondrel.hpp>
#include <zv/cli/plugin/grammar.hpp>
#include <zv/cli/ondrel/family.hpp>
#include <zv/cli/grammar/profile.hpp>
#include <zv/cli/sim/grammar.hpp>
#include <zv/cli/monitor/family.hpp>
#include <zv/cli/oa/family.hpp>
#include <zv/cli/plugin/family.hpp>
#include <zv/cli/hid/family.hpp>
#include <zv/cli/joycon/family.hpp>
#include <zv/cli/mock/family.hpp>
#include <zv/cli/sim/family.hpp>

namespace zv::cli {

namespace {

namespace c = zv::cli::commands;
using zv::cli::app::check_with;
using zv::cli::app::Family;

const Family rows[] = {
    {.word = "login", .about = "Log in with phone number + verification code", .run = c::auth::run_login_family},
    {.word = "logout", .about = "Log out and clear stored credentials", .run = c::auth::run_logout_family},
    {.word = "status", .about = "Show current login status and account info", .run = c::auth::run_status_family},
    {.word = "profile",
     .about = "Manage user profile settings",
     .requires_subcommand = true,
     .grammar = c::profile::build_profile_command,
     .read = check_with<c::profile::parse_profile_command>,
     .run = c::auth::run_profile_family},
    {.word = "actionset",
     .aliases = {"as"},
     .about = "Manage action sets (list, export, import, edit mappings)",
     .requires_subcommand = true,
     .grammar = c::actionset::build_actionset_command,
     .read = check_with<c::actionset::parse_actionset_command>,
     .run = c::actionset::run_family},
    {.word = "community",
     .aliases = {"c"},
     .about = "Browse community-shared action sets and games",
     .requires_subcommand = true,
     .grammar = c::community::build_community_command,
     .read = check_with<c::community::parse_community_command>,
     .run = c::community::run_family},
    {.word = "game-skills",
     .about = "Query official game skill mappings for one game/device",
     .requires_subcommand = true,
     .grammar = c::game_skills::build_game_skills_command,
     .read = check_with<c::game_skills::parse_game_skills_command>,
     .run = c::game_skills::run_family},
    {.word = "games",
     .about = "Search games, videos, and hot game recommendations",
     .requires_subcommand = true,
     .grammar = c::games::build_games_command,
     .read = check_with<c::games::parse_games_command>,
     .run = c::games::run_games_family},
    {.word = "my-games",
     .about = "Manage your saved game collection",
     .requires_subcommand = true,
     .grammar = c::my_games::build_my_games_command,
     .read = check_with<c::my_games::parse_my_games_command>,
     .run = c::my_games::run_family},
    {.word = "perception",
     .aliases = {"pcv"},
     .about = "Body-pose perception pipeline and DSL rules engine",
     .hidden = true,
     .requires_subcommand = true,
     .grammar = c::perception::build_perception_command,
     .read = check_with<c::perception::parse_perception_command>,
     .run = c::perception::run_family},
    {.word = "daemon",
     .about = "Control the background daemon process",
     .hidden = true,
     .requires_subcommand = true,
     .grammar = c::daemon::build_daemon_command,
     .read = check_with<c::daemon::parse_daemon_command>,
     .run = c::daemon::run_family},
    {.word = "doctor",
     .about = "Diagnose environment, permissions, assets, and connectivity",
     .grammar = c::doctor::build_doctor_command,
     .read = check_with<c::doctor::parse_doctor_args>,
     .run = c::doctor::run_family},
    {.word = "ondrel",
     .about = "Manage Ondrel USB devices",
     .requires_subcommand = true,
     .grammar = c::ondrel::build_ondrel_command,
     .read = check_with<c::ondrel::parse_ondrel_command>,
     .run = c::ondrel::run_family},
    {.word = "ble",
     .about = "BLE — scan / handshake / Peripheral session / DFU / bond management",
     .requires_subcommand = true,
     .grammar = c::ble::build_ble_command,
     .read = check_with<c::ble::parse_ble_command>,
     .run = c::ble::run_family},
    {.word = "joycon",
     .about = "Manage Joy-Con controllers (Gen 1 and Gen 2)",
     .requires_subcommand = true,
     .grammar = c::joycon::build_joycon_command,
     .read = check_with<c::joycon::parse_joycon_command>,
     .run = c::joycon::run_family},
    {.word = "sim",
     .about = "Simulate physical devices for Ondrel and controller testing",
     .hidden = true,
     .requires_subcommand = true,
     .grammar = c::sim::build_sim_command,
     .read = check_with<c::sim::read_sim_command>,
     .run = c::sim::run_family},
    {.word = "mock",
     .about = "Simulate devices and replay recorded sessions for testing",
     .hidden = true,
     .requires_subcommand = true,
     .grammar = c::mock::build_mock_command,
     .read = check_with<c::mock::parse_mock_command>,
     .run = c::mock::run_family},
    {.word = "hid",
     .about = "Emit virtual HID events (keyboard, mouse) to the OS",
     .hidden = true,
     .requires_subcommand = true,
     .grammar = c::hid::build_hid_command,
     .read = check_with<c::hid::read_hid_command>,
     .run = c::hid::run_family},
    {.word = "monitor",
     .aliases = {"mon"},
     .about = "Real-time TUI dashboard for pipeline and device metrics",
     .hidden = true,
     .grammar = c::monitor::build_monitor_command,
     .read = check_with<c::monitor::parse_monitor_args>,
     .run = c::monitor::run_family},
    {.word = "config",
     .about = "Read and write local configuration values",
     .requires_subcommand = true,
     .grammar = c::config::build_config_command,
     .read = check_with<c::config::parse_config_command>,
     .run = c::config::run_family},
    {.word = "capabilities",
     .about = "Show public and role-authorized CLI capabilities",
     .run = c::capabilities::run_family},
    {.word = "developer",
     .aliases = {"dev"},
     .about = "Developer tools for internal testing and API server selection",
     .hidden = true,
     .requires_subcommand = true,
     .grammar = c::developer::build_developer_command,
     .read = check_with<c::developer::parse_developer_command>,
     .run = c::developer::run_family},
    {.word = "oa",
     .about = "OA admin tools for moderation and game library maintenance",
     .hidden = true,
     .requires_subcommand = true,
     .grammar = c::oa::build_oa_command,
     .read = check_with<c::oa::parse_oa_command>,
     .run = c::oa::run_family},
    {.word = "plugin",
     .about = "Manage plugins (process and WASM)",
     .hidden = true,
     .requires_subcommand = true,
     .grammar = c::plugin::build_plugin_command,
     .read = check_with<c::plugin::parse_plugin_command>,
     .run = c::plugin::run_family},
    // Only an Admin account learns that this word exists.
    {.word = "device",
     .about = "Register devices",
     .hidden = true,
     .gate = c::device::admit,
     .run_words = c::device::run},
};

}  // namespace

app::Families families() { return rows; }

zv::args::Command root_command() { return app::root_command(rows); }

app::ParseOutcome parse_root(std::span<const std::string> argv) { return app::parse_root(rows, argv); }

}  // namespace zv::cli
