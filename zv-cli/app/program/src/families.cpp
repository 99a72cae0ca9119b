// The program's command families, one row each, in the order of the root help. Adding a family
// is one include and one row here; see zv-cli/CONTRIBUTING.md.
#include <zv/cli/program.hpp>

#include <zv/cli/actionset/family.hpp>
#include <zv/cli/auth/family.hpp>
#include <zv/cli/ble/family.hpp>
#include <zv/cli/capabilities/family.hpp>
#include <zv/cli/config/family.hpp>
#include <zv/cli/daemon/family.hpp>
#include <zv/cli/developer/family.hpp>
#include <zv/cli/device/family.hpp>
#include <zv/cli/doctor/family.hpp>
#include <zv/cli/game_skills/family.hpp>
#include <zv/cli/games/family.hpp>
#include <zv/cli/hid/family.hpp>
#include <zv/cli/joycon/family.hpp>
#include <zv/cli/mock/family.hpp>
#include <zv/cli/monitor/family.hpp>
#include <zv/cli/oa/family.hpp>
#include <zv/cli/ondrel/family.hpp>
#include <zv/cli/perception/family.hpp>
#include <zv/cli/plugin/family.hpp>
#include <zv/cli/sim/family.hpp>

namespace zv::cli {

namespace {

namespace c = zv::cli::commands;
using zv::cli::app::check_with;
using zv::cli::app::Family;

constexpr Family rows[] = {
    {.word = "login", .about = "Log in with phone number + verification code", .run = c::auth::run_login_family},
    {.word = "logout", .about = "Log out and clear stored credentials", .run = c::auth::run_logout_family},
    {.word = "status", .about = "Show current login status and account info", .run = c::auth::run_status_family},
    {.word = "profile", .about = "Manage user profile settings", .below = c::auth::profile_subcommands},
    {.word = "actionset",
     .aliases = {"as"},
     .about = "Manage action sets (list, export, import, edit mappings)",
     .below = c::actionset::subcommands},
    {.word = "community",
     .aliases = {"c"},
     .about = "Browse community-shared action sets and games",
     .below = c::actionset::community::subcommands},
    {.word = "game-skills",
     .about = "Query official game skill mappings for one game/device",
     .below = c::game_skills::subcommands},
    {.word = "games", .about = "Search games, videos, and hot game recommendations", .below = c::games::subcommands},
    {.word = "my-games", .about = "Manage your saved game collection", .below = c::actionset::my_games::subcommands},
    {.word = "perception",
     .aliases = {"pcv"},
     .about = "Body-pose perception pipeline and DSL rules engine",
     .hidden = true,
     .grammar = c::perception::build_perception_command,
     .below = c::perception::subcommands},
    {.word = "daemon",
     .about = "Control the background daemon process",
     .hidden = true,
     .below = c::daemon::subcommands},
    {.word = "doctor",
     .about = "Diagnose environment, permissions, assets, and connectivity",
     .grammar = c::doctor::build_doctor_command,
     .read = check_with<c::doctor::parse_doctor_args>,
     .run = c::doctor::run_family},
    {.word = "ondrel", .about = "Manage Ondrel USB devices", .below = c::ondrel::subcommands},
    {.word = "ble",
     .about = "BLE — scan / handshake / Peripheral session / DFU / bond management",
     .below = c::ble::subcommands},
    {.word = "joycon", .about = "Manage Joy-Con controllers (Gen 1 and Gen 2)", .below = c::joycon::subcommands},
    {.word = "sim",
     .about = c::sim::sim_about,
     .hidden = true,
     .grammar = c::sim::build_sim_command,
     .below = c::sim::subcommands},
    {.word = "mock",
     .about = "Simulate devices and replay recorded sessions for testing",
     .hidden = true,
     .grammar = c::mock::build_mock_command,
     .below = c::mock::subcommands},
    {.word = "hid",
     .about = c::hid::hid_about,
     .hidden = true,
     .grammar = c::hid::build_hid_command,
     .below = c::hid::subcommands},
    {.word = "monitor",
     .aliases = {"mon"},
     .about = "Real-time TUI dashboard for pipeline and device metrics",
     .hidden = true,
     .grammar = c::monitor::build_monitor_command,
     .read = check_with<c::monitor::parse_monitor_args>,
     .run = c::monitor::run_family},
    {.word = "config", .about = "Read and write local configuration values", .below = c::config::subcommands},
    {.word = "capabilities",
     .about = "Show public and role-authorized CLI capabilities",
     .run = c::capabilities::run_family},
    {.word = "developer",
     .aliases = {"dev"},
     .about = "Developer tools for internal testing and API server selection",
     .hidden = true,
     .below = c::developer::subcommands},
    {.word = "oa",
     .about = "OA admin tools for moderation and game library maintenance",
     .hidden = true,
     .grammar = c::oa::build_oa_command,
     .below = c::oa::subcommands},
    {.word = "plugin", .about = "Manage plugins (process and WASM)", .hidden = true, .below = c::plugin::subcommands},
    // Only an Admin account learns that this word exists.
    {.word = "device",
     .about = "Register devices",
     .hidden = true,
     .gate = c::device::admit,
     .run_words = c::device::run},
};

}  // namespace

app::Families families() { return rows; }

zv::args::Command root_command(app::Subtrees how) { return app::root_command(rows, how); }

app::ParseOutcome parse_root(std::span<const std::string> argv) { return app::parse_root(rows, argv); }

}  // namespace zv::cli
