#include <zv/cli/grammar/root.hpp>

#include <zv/args/parse.hpp>

#include "build.hpp"

namespace zv::cli {

using namespace zv::cli::grammar_detail;
using zv::args::ArgMatches;
using zv::args::ReadError;

namespace {

using Builder = Command (*)(Command);

Command no_arguments(Command c) { return c; }

struct TopLevel {
  const char* word;
  const char* alias;  // visible alias, or nullptr
  const char* about;
  bool requires_subcommand;
  Builder build;
};

// The order here is the order of the root help and of Commands.
constexpr TopLevel top_level[] = {
    {"login", nullptr, "Log in with phone number + verification code", false, no_arguments},
    {"logout", nullptr, "Log out and clear stored credentials", false, no_arguments},
    {"status", nullptr, "Show current login status and account info", false, no_arguments},
    {"profile", nullptr, "Manage user profile settings", true, commands::profile::build_profile_command},
    {"actionset", "as", "Manage action sets (list, export, import, edit mappings)", true,
     commands::actionset::build_actionset_command},
    {"community", "c", "Browse community-shared action sets and games", true,
     commands::community::build_community_command},
    {"game-skills", nullptr, "Query official game skill mappings for one game/device", true,
     commands::game_skills::build_game_skills_command},
    {"games", nullptr, "Search games, videos, and hot game recommendations", true,
     commands::games::build_games_command},
    {"my-games", nullptr, "Manage your saved game collection", true, commands::my_games::build_my_games_command},
    {"perception", "pcv", "Body-pose perception pipeline and DSL rules engine", true,
     commands::perception::build_perception_command},
    {"daemon", nullptr, "Control the background daemon process", true, commands::daemon::build_daemon_command},
    {"doctor", nullptr, "Diagnose environment, permissions, assets, and connectivity", false,
     commands::doctor::build_doctor_command},
    {"ondrel", nullptr, "Manage Ondrel USB devices", true, commands::ondrel::build_ondrel_command},
    {"ble", nullptr, "BLE — scan / handshake / Peripheral session / DFU / bond management", true,
     commands::ble::build_ble_command},
    {"joycon", nullptr, "Manage Joy-Con controllers (Gen 1 and Gen 2)", true, commands::joycon::build_joycon_command},
    {"sim", nullptr, "Simulate physical devices for Ondrel and controller testing", true,
     commands::sim::build_sim_command},
    {"mock", nullptr, "Simulate devices and replay recorded sessions for testing", true,
     commands::mock::build_mock_command},
    {"hid", nullptr, "Emit virtual HID events (keyboard, mouse) to the OS", true, commands::hid::build_hid_command},
    {"monitor", "mon", "Real-time TUI dashboard for pipeline and device metrics", false,
     commands::monitor::build_monitor_command},
    {"config", nullptr, "Read and write local configuration values", true, commands::config::build_config_command},
    {"capabilities", nullptr, "Show public and role-authorized CLI capabilities", false, no_arguments},
    {"developer", "dev", "Developer tools for internal testing and API server selection", true,
     commands::developer::build_developer_command},
    {"oa", nullptr, "OA admin tools for moderation and game library maintenance", true, commands::oa::build_oa_command},
    {"plugin", nullptr, "Manage plugins (process and WASM)", true, commands::plugin::build_plugin_command},
};

constexpr const char* root_about = "Zentravoke CLI — body-motion-to-game-control toolkit";
constexpr const char* root_long_about =
    "Zentravoke CLI (v3) — translate body motion into game controller input.\n"
    "\n"
    "Core workflow:\n"
    "  1. zentravoke login            — authenticate with your account\n"
    "  2. zentravoke actionset list   — browse your action sets\n"
    "  3. zentravoke perception run   — start the perception pipeline\n"
    "  4. zentravoke ondrel connect   — connect to a Ondrel device\n"
    "\n"
    "Use --json on any command for machine-readable output.\n"
    "Aliases: actionset → as, community → c, perception → pcv, monitor → mon";
constexpr const char* root_after_help = "Visit https://zentravoke.dev for documentation and support.";

template <class T>
std::expected<Commands, ReadError> wrap(std::expected<T, ReadError> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return Commands{std::move(*r)};
}

// The top-level command that the line names (by name or alias, also as "help <word>") when
// every word before it is one of the root's own flags, none of which takes a value; nothing
// when the line names none this way.
const TopLevel* named_top_level(std::span<const std::string> argv) {
  auto root_flag = [](const std::string& w) {
    return w == "--json" || w == "-h" || w == "--help" || w == "-V" || w == "--version";
  };
  bool after_help = false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& w = argv[i];
    if (root_flag(w)) continue;
    if (w == "help" && !after_help) {
      after_help = true;
      continue;
    }
    for (const TopLevel& t : top_level) {
      if (w == t.word || (t.alias && w == t.alias)) return &t;
    }
    return nullptr;
  }
  return nullptr;
}

// Which top-level commands are built with their whole subtree.
enum class Subtrees { all, only_named, none };

// The top-level commands in help order: those `which` selects (`named` alone, every one or
// none) with their whole subtree, the others as their name, description and alias alone. A
// parse enters at most one top-level command, and the root's own help, version and errors
// show no more of the others, so a line that names its command needs only that subtree, and
// a line that names none (--version, --help) needs none.
Command add_top_levels(Command root, Subtrees which, const TopLevel* named) {
  for (const TopLevel& t : top_level) {
    const bool full = which == Subtrees::all || (which == Subtrees::only_named && named == &t);
    Command c = full ? t.build(Command(t.word)) : Command(t.word);
    if (full && t.requires_subcommand) c = requires_subcommand(std::move(c));
    // The root's one-line description replaces whatever the subtree set, and
    // --help shows it too.
    c.about(t.about).long_about("");
    if (t.alias) c.visible_alias(t.alias);
    root.subcommand(std::move(c));
  }
  return root;
}

Command build_root(Subtrees which, const TopLevel* named = nullptr) {
  Command root = Command("zentravoke")
                     .group(ArgGroup("Cli").arg("json"))
                     .arg(Arg::flag("json").value_name("JSON").global(true).help(
                         "Output all results as JSON (useful for scripting)"));
  root = add_top_levels(std::move(root), which, named);
  return std::move(root)
      .subcommand_required(true)
      .arg_required_else_help(true)
      .version(std::string(program_version))
      .about(root_about)
      .after_help(root_after_help)
      .long_about(root_long_about);
}

}  // namespace

Cli::Cli(bool json, Commands command) : json(json), command(std::move(command)) {}
Cli::Cli(Cli&&) noexcept = default;
Cli& Cli::operator=(Cli&&) noexcept = default;
Cli::~Cli() = default;

Command augment_subcommands(Command root) { return add_top_levels(std::move(root), Subtrees::all, nullptr); }

Command root_command() { return build_root(Subtrees::all); }

std::expected<Commands, ReadError> read_commands(const ArgMatches& m) {
  zv::args::Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  const ArgMatches& sm = m.subcommand_matches();
  if (name == "login") return Login{};
  if (name == "logout") return Logout{};
  if (name == "status") return Status{};
  if (name == "capabilities") return Capabilities{};
  if (name == "profile") return wrap(commands::profile::parse_profile_command(sm));
  if (name == "actionset") return wrap(commands::actionset::parse_actionset_command(sm));
  if (name == "community") return wrap(commands::community::parse_community_command(sm));
  if (name == "game-skills") return wrap(commands::game_skills::parse_game_skills_command(sm));
  if (name == "games") return wrap(commands::games::parse_games_command(sm));
  if (name == "my-games") return wrap(commands::my_games::parse_my_games_command(sm));
  if (name == "perception") return wrap(commands::perception::parse_perception_command(sm));
  if (name == "daemon") return wrap(commands::daemon::parse_daemon_command(sm));
  if (name == "doctor") return wrap(commands::doctor::parse_doctor_args(sm));
  if (name == "ondrel") return wrap(commands::ondrel::parse_ondrel_command(sm));
  if (name == "ble") return wrap(commands::ble::parse_ble_command(sm));
  if (name == "joycon") return wrap(commands::joycon::parse_joycon_command(sm));
  if (name == "sim") return wrap(commands::sim::read_sim_command(sm));
  if (name == "mock") return wrap(commands::mock::parse_mock_command(sm));
  if (name == "hid") return wrap(commands::hid::read_hid_command(sm));
  if (name == "monitor") return wrap(commands::monitor::parse_monitor_args(sm));
  if (name == "config") return wrap(commands::config::parse_config_command(sm));
  if (name == "developer") return wrap(commands::developer::parse_developer_command(sm));
  if (name == "oa") return wrap(commands::oa::parse_oa_command(sm));
  if (name == "plugin") return wrap(commands::plugin::parse_plugin_command(sm));
  return std::unexpected(zv::args::unrecognized_subcommand_error(name));
}

ParseOutcome parse_root(std::span<const std::string> argv) {
  ParseOutcome out;
  const TopLevel* named = named_top_level(argv);
  const Subtrees which = named != nullptr ? Subtrees::only_named : Subtrees::none;
  auto m = zv::args::parse(build_root(which, named), argv);
  if (which == Subtrees::none && (m ? !m->subcommand_name().empty() : m.error().exit_code() != 0)) {
    // The line entered a command after all, or is wrong: parsed again on the whole tree, so
    // that what it gives never depends on the names-only shortcut.
    m = zv::args::parse(build_root(Subtrees::all), argv);
  }
  if (!m) {
    out.status = m.error().exit_code();
    out.text = std::move(m.error().text);
    out.to_stderr = m.error().use_stderr();
    return out;
  }
  zv::args::Reader r{*m};
  bool json = r.get<bool>("json");
  auto command = read_commands(*m);
  if (!command || r.error()) {
    // Built again only now: the message carries the root's usage line.
    ReadError e = command ? *r.error() : command.error();
    out.status = 2;
    out.text = zv::args::read_error_to_parse_error(e, build_root(named != nullptr ? Subtrees::only_named : Subtrees::all, named),
                                                  zv::args::bin_name_from(argv, "zentravoke"))
                   .text;
    out.to_stderr = true;
    return out;
  }
  out.cli.emplace(json, std::move(*command));
  out.matches = std::move(*m);
  return out;
}

ParseOutcome parse_root(int argc, char** argv) {
  std::vector<std::string> words;
  words.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) words.emplace_back(argv[i]);
  return parse_root(words);
}

}  // namespace zv::cli
