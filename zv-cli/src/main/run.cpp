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

#include <zv/cli/commands/config.hpp>
#include <zv/cli/commands/device.hpp>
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

asio::awaitable<int> dispatch(const Cli& cli, const zv::args::ArgMatches& matches) {
  co_return std::visit(
      [&](const auto& args) -> int {
        using T = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<T, commands::config::ConfigArgs>) {
          return commands::config::run(args);
        } else if constexpr (std::is_same_v<T, commands::perception::PerceptionArgs>) {
          return commands::perception::run(args, zv::cli::output::json_mode(), std::cout, std::cerr);
        } else {
          return not_available(command_path(matches));
        }
      },
      cli.command);
}

struct ProcessArgs {
  std::vector<std::string> all;  // argv[0] included
};

asio::awaitable<int> run(ProcessArgs args) {
  std::span<const std::string> all(args.all);
  auto stripped = strip_json_flag(all.empty() ? all : all.subspan(1));
  if (auto rewrite = rewrite_help_subcommand(stripped.words); rewrite && rewrite->kind == HiddenCommandKind::Device) {
    exit_process(commands::device::run_device_gate(rewrite->words, stripped.json));
  }
  // Every other line, hidden words included, is parsed whole as the system gave it.
  auto parsed = parse_root(all);
  if (!parsed.cli) {
    write_all(parsed.to_stderr ? stderr : stdout, parsed.text);
    exit_process(parsed.status);
  }
  zv::cli::output::set_json_mode(parsed.cli->json);
  int status = co_await dispatch(*parsed.cli, parsed.matches);
  exit_process(status);
}

}  // namespace

void start_runtime(int argc, char** argv) {
  ProcessArgs args;
  args.all.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) args.all.emplace_back(argv[i]);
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
