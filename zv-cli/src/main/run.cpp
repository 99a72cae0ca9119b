#include <zv/cli/main.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include <zv/cli/commands/auth.hpp>
#include <zv/cli/commands/capabilities.hpp>
#include <zv/cli/commands/config.hpp>
#include <zv/cli/commands/daemon.hpp>
#include <zv/cli/commands/developer.hpp>
#include <zv/cli/commands/device.hpp>
#include <zv/cli/commands/game_skills.hpp>
#include <zv/cli/commands/games.hpp>
#include <zv/cli/commands/hid_mock.hpp>
#include <zv/cli/commands/joycon.hpp>
#include <zv/cli/commands/sim.hpp>
#include <zv/cli/config/store.hpp>
#include <zv/cli/commands/perception.hpp>
#include <zv/cli/grammar/root.hpp>
#include <zv/cli/output.hpp>
#include <zv/core/async.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::main {

HiddenCommandKind classify(std::string_view word) {
  using K = HiddenCommandKind;
  if (word == "perception" || word == "pcv") return K::Perception;
  if (word == "daemon") return K::Daemon;
  if (word == "sim") return K::Sim;
  if (word == "mock") return K::Mock;
  if (word == "hid") return K::Hid;
  if (word == "monitor" || word == "mon") return K::Monitor;
  if (word == "developer" || word == "dev") return K::Developer;
  if (word == "oa") return K::Oa;
  if (word == "plugin") return K::Plugin;
  if (word == "device") return K::Device;
  return K::None;
}

StrippedArgs strip_json_flag(std::span<const std::string> args) {
  StrippedArgs out;
  out.words.reserve(args.size());
  for (const auto& w : args) {
    if (w == "--json") {
      out.json = true;
    } else {
      out.words.push_back(w);
    }
  }
  return out;
}

std::vector<std::string> clone_args_from(std::span<const std::string> words, std::size_t n) {
  if (n >= words.size()) return {};
  return {words.begin() + static_cast<std::ptrdiff_t>(n), words.end()};
}

namespace {

// A word that is not UTF-8 is never a hidden word; the root parse reports it.
HiddenCommandKind classify_word(const std::string& word) {
  if (!zv::core::is_valid_utf8(word)) return HiddenCommandKind::None;
  return classify(word);
}

}  // namespace

std::optional<Rewrite> rewrite_help_subcommand(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  if (words[0] == "help") {
    if (words.size() < 2) return std::nullopt;
    auto kind = classify_word(words[1]);
    if (kind == HiddenCommandKind::None) return std::nullopt;
    Rewrite r{clone_args_from(words, 2), kind};
    r.words.emplace_back("--help");
    return r;
  }
  auto kind = classify_word(words[0]);
  if (kind == HiddenCommandKind::None) return std::nullopt;
  return Rewrite{clone_args_from(words, 1), kind};
}

void exit_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

namespace {

void write_all(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// The selected command's words ("games search"), for messages about it.
std::string command_path(const zv::args::ArgMatches& m) {
  std::string path;
  const zv::args::ArgMatches* cur = &m;
  while (!cur->subcommand_name().empty()) {
    if (!path.empty()) path += ' ';
    path += cur->subcommand_name();
    cur = &cur->subcommand_matches();
  }
  return path;
}

int not_available(const std::string& command) {
  zv::cli::output::write_line_stderr("zentravoke: '" + command + "' is not available in this build");
  return 1;
}

// Commands that talk to the cloud load the configuration and token store first; the
// others never touch it, so `--help`-like paths read no credential.
asio::awaitable<int> dispatch(const Cli& cli, const zv::args::ArgMatches& matches) {
  using zv::cli::config::ConfigStore;
  const auto& command = cli.command;
  if (std::holds_alternative<commands::config::ConfigArgs>(command)) {
    co_return commands::config::run(std::get<commands::config::ConfigArgs>(command));
  }
  if (const auto* p = std::get_if<commands::perception::PerceptionArgs>(&command)) {
    co_return commands::perception::run(*p, zv::cli::output::json_mode(), std::cout, std::cerr);
  }
  if (const auto* d = std::get_if<commands::daemon::DaemonArgs>(&command)) {
    commands::daemon::DaemonArgs args = *d;
    co_return co_await commands::daemon::run(std::move(args));
  }
  if (const auto* d = std::get_if<commands::developer::DeveloperArgs>(&command)) {
    co_return commands::developer::run_developer(*d);
  }
  if (const auto* j = std::get_if<commands::joycon::JoyconArgs>(&command)) co_return co_await commands::joycon::run(*j);
  if (const auto* s = std::get_if<commands::sim::SimArgs>(&command)) co_return co_await commands::sim::run(*s);
  if (const auto* h = std::get_if<commands::hid::HidArgs>(&command)) co_return commands::hid::run(*h);
  if (const auto* m = std::get_if<commands::mock::MockArgs>(&command)) co_return commands::mock::run(*m);
  if (std::holds_alternative<Login>(command)) {
    auto store = ConfigStore::load();
    commands::auth::LinePrompt prompt = commands::auth::terminal_prompt;
    co_return co_await commands::auth::run_login(store, std::move(prompt));
  }
  if (std::holds_alternative<Logout>(command)) {
    auto store = ConfigStore::load();
    co_return commands::auth::run_logout(store);
  }
  if (std::holds_alternative<Status>(command)) {
    auto store = ConfigStore::load();
    co_return commands::auth::run_status(store);
  }
  if (std::holds_alternative<Capabilities>(command)) {
    auto store = ConfigStore::load();
    co_return co_await commands::capabilities::run_capabilities(store);
  }
  if (const auto* p = std::get_if<commands::profile::ProfileCommand>(&command)) {
    const auto& username = std::get<commands::profile::Username>(*p);
    auto store = ConfigStore::load();
    co_return co_await commands::auth::run_change_username(store, username);
  }
  if (const auto* g = std::get_if<commands::games::GamesArgs>(&command)) {
    if (const auto* info = std::get_if<commands::games::Info>(&g->command)) {
      const std::int64_t id = info->game_id;
      auto store = ConfigStore::load();
      co_return co_await commands::games::run_info(store, id);
    }
    if (const auto* videos = std::get_if<commands::games::Videos>(&g->command)) {
      const std::int64_t id = videos->game_id;
      auto store = ConfigStore::load();
      co_return co_await commands::games::run_videos(store, id);
    }
    if (const auto* hot = std::get_if<commands::games::Hot>(&g->command)) {
      const std::uint32_t size = hot->size;
      auto store = ConfigStore::load();
      co_return co_await commands::games::run_hot(store, size);
    }
  }
  if (const auto* g = std::get_if<commands::game_skills::GameSkillArgs>(&command)) {
    const auto& list = std::get<commands::game_skills::List>(g->command);
    auto store = ConfigStore::load();
    co_return co_await commands::game_skills::run_list(store, list);
  }
  co_return not_available(command_path(matches));
}

struct ProcessArgs {
  std::vector<std::string> all;  // argv[0] included
  // The hidden `device` line: the words after it and the pre-scan's JSON flag.
  std::optional<Rewrite> device;
  bool prescan_json = false;
  // Every other line, parsed whole.
  ParseOutcome parsed;
};

// The pre-scan and the root parse need no runtime, so they run before it is built: help,
// version and usage errors end the process here without starting a thread.
ProcessArgs prepare(ProcessArgs args) {
  std::span<const std::string> all(args.all);
  auto stripped = strip_json_flag(all.empty() ? all : all.subspan(1));
  auto rewrite = rewrite_help_subcommand(stripped.words);
  if (rewrite && rewrite->kind == HiddenCommandKind::Device) {
    args.device = std::move(rewrite);
    args.prescan_json = stripped.json;
    return args;
  }
  // Every other line, hidden words included, is parsed whole as the system gave it.
  args.parsed = parse_root(all);
  if (!args.parsed.cli) {
    write_all(args.parsed.to_stderr ? stderr : stdout, args.parsed.text);
    exit_process(args.parsed.status);
  }
  return args;
}

asio::awaitable<int> run(ProcessArgs args) {
  if (args.device) {
    const bool json = args.prescan_json;
    const int gate = co_await commands::device::run_device_gate(args.device->words, json);
    exit_process(gate);
  }
  zv::cli::output::set_json_mode(args.parsed.cli->json);
  int status = co_await dispatch(*args.parsed.cli, args.parsed.matches);
  exit_process(status);
}

}  // namespace

void start_runtime(int argc, char** argv) {
  ProcessArgs args;
  args.all.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) args.all.emplace_back(argv[i]);
  args = prepare(std::move(args));
  int status = 0;
  try {
    status = zv::core::run_runtime(run(std::move(args)));
  } catch (const std::system_error& e) {
    zv::core::fatal(std::string("Failed building the Runtime: ") + e.what());
  }
  // The main command ends the process itself; this is reached only if it returned.
  exit_process(status);
}

}  // namespace zv::cli::main
