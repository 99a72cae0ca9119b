#include <zv/cli/app/main.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include <zv/args/parse.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/standard_streams.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/console.hpp>

namespace zv::cli::app::main {

using zv::cli::app::Context;

const Family* classify(Families families, std::string_view word) {
  for (const Family& f : families) {
    if (f.hidden && f.named_by(word)) return &f;
  }
  return nullptr;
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
const Family* classify_word(Families families, const std::string& word) {
  if (!zv::core::is_valid_utf8(word)) return nullptr;
  return classify(families, word);
}

}  // namespace

std::optional<Rewrite> rewrite_help_subcommand(Families families, const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  if (words[0] == "help") {
    if (words.size() < 2) return std::nullopt;
    const Family* family = classify_word(families, words[1]);
    if (!family) return std::nullopt;
    Rewrite r{clone_args_from(words, 2), family};
    r.words.emplace_back("--help");
    return r;
  }
  const Family* family = classify_word(families, words[0]);
  if (!family) return std::nullopt;
  return Rewrite{clone_args_from(words, 1), family};
}

void exit_process(int status, Written written) {
  zv::core::flush_standard_streams();
  const bool flushed = std::fflush(stdout) == 0;
  const int flush_errno = errno;
  const bool failed = !flushed || std::ferror(stdout) != 0;
  if (failed && written == Written::result && status == 0 && !zv::platform::console::output_reader_gone()) {
    const std::string why = flushed ? std::string("write error") : std::strerror(flush_errno);
    zv::cli::app::output::write_line_stderr("zentravoke: failed to write the output: " + why);
    status = 1;
  }
  zv::core::exit_at_once(status);
}

namespace {

void write_all(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

// A usage error echoes the words it refused, which come from outside: escaped as every other
// line of the program is. Help and version are our own text and go out as written.
void write_parse_outcome(bool to_stderr, const std::string& text) {
  if (to_stderr)
    write_all(stderr, zv::cli::app::output::terminal_text(text));
  else
    write_all(stdout, text);
}

struct ProcessArgs {
  std::vector<std::string> all;  // argv[0] included
  // A gated family's line: the words after its word and the pre-scan's JSON flag.
  std::optional<Rewrite> gated;
  bool prescan_json = false;
  // Every other line, parsed whole.
  zv::cli::app::ParseOutcome parsed;
  ContextSetup setup;
};

// The pre-scan and the root parse need no runtime, so they run before it is built: help,
// version and usage errors end the process here without starting a thread.
ProcessArgs prepare(Families families, ProcessArgs args) {
  std::span<const std::string> all(args.all);
  auto stripped = strip_json_flag(all.empty() ? all : all.subspan(1));
  auto rewrite = rewrite_help_subcommand(families, stripped.words);
  if (rewrite && rewrite->family->gate) {
    args.gated = std::move(rewrite);
    args.prescan_json = stripped.json;
    return args;
  }
  // Every other line, hidden words included, is parsed whole as the system gave it.
  args.parsed = zv::cli::app::parse_root(families, all);
  if (!args.parsed.family) {
    write_parse_outcome(args.parsed.to_stderr, args.parsed.text);
    // Help and version are what was asked for: a failed write of them fails like a result.
    exit_process(args.parsed.status, args.parsed.to_stderr ? Written::message : Written::result);
  }
  return args;
}

// A gated family: the gate first, then the family's own grammar on the words after its word.
asio::awaitable<int> run_gated(const Family& family, std::vector<std::string> words, bool json,
                               const ContextSetup& setup) {
  std::string path(family.word);
  if (!words.empty() && !words[0].starts_with('-')) path += " " + words[0];
  auto executor = co_await asio::this_coro::executor;
  Context ctx(executor, json, path);
  if (setup) setup(ctx);
  const auto refused = co_await family.gate(ctx);
  if (refused) co_return *refused;
  if (family.run_words) co_return co_await family.run_words(std::move(words), ctx);
  if (!family.run && !family.below) co_return ctx.not_available();
  zv::args::Command root =
      zv::args::Command("zentravoke").subcommand_required(true).subcommand(zv::cli::app::family_command(family));
  std::vector<std::string> argv{"zentravoke", std::string(family.word)};
  argv.insert(argv.end(), words.begin(), words.end());
  auto m = zv::args::parse(root, argv);
  if (!m) {
    write_parse_outcome(m.error().use_stderr(), m.error().text);
    co_return m.error().exit_code();
  }
  co_return co_await zv::cli::app::run_command(family.run, family.below, m->subcommand_matches(), ctx);
}

asio::awaitable<int> run_line(ProcessArgs args) {
  if (args.gated)
    co_return co_await run_gated(*args.gated->family, std::move(args.gated->words), args.prescan_json, args.setup);
  const auto& parsed = args.parsed;
  auto executor = co_await asio::this_coro::executor;
  Context ctx(executor, parsed.json, zv::cli::app::command_path(parsed.matches));
  if (args.setup) args.setup(ctx);
  const Family& family = *parsed.family;
  co_return co_await zv::cli::app::run_command(family.run, family.below, parsed.matches.subcommand_matches(), ctx);
}

// How long a command that Ctrl+C, SIGTERM or SIGHUP cancelled may take to let go of what it holds
// (a scan's discovery, a subscription) before the process ends anyway; the links it opened are
// released on the way out in any case, within their own bound.
constexpr std::chrono::milliseconds signal_clean_up{1000};

// An exception that escapes a command is a fault of ours: said as what it is, on the line a user
// can report, and the process ends through its one exit as after any failure (never by abort,
// which would skip the release of what the command holds).
asio::awaitable<int> reported(asio::awaitable<int> command) {
  std::string what;
  try {
    co_return co_await std::move(command);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "an exception of an unknown type";
  }
  // Past any mute of a stopped command: this is no word of the command's.
  std::fflush(stdout);
  std::fprintf(stderr, "zentravoke: internal error: the command ended with an exception: %s\n", what.c_str());
  std::fflush(stderr);
  co_return 1;
}

// The watchdog's way out, for a command that has not ended within its clean-up bound after a
// signal (or a second signal).
void leave_stopped(int status) { exit_process(status, Written::message); }

// Every command listens for the signals that would otherwise end the process on the spot,
// leaving BlueZ's discovery running and links up: it is stopped instead, and the process
// leaves through its one exit, which releases them.
asio::awaitable<int> run(ProcessArgs args) {
  exit_process(
      co_await zv::core::stop_on_signals(reported(run_line(std::move(args))), signal_clean_up, leave_stopped));
}

}  // namespace

void start_runtime(Families families, int argc, char** argv, ContextSetup setup) {
  // A reader that goes away must not kill the program: writes then fail with EPIPE, and the
  // status stays the command's own.
  zv::platform::console::ignore_broken_pipes();
  ProcessArgs args;
  args.all.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) args.all.emplace_back(argv[i]);
  args = prepare(families, std::move(args));
  args.setup = std::move(setup);
  int status = 0;
  try {
    status = zv::core::run_runtime(run(std::move(args)));
  } catch (const std::system_error& e) {
    zv::core::fatal(std::string("Failed building the Runtime: ") + e.what());
  }
  // The main command ends the process itself; this is reached only if it returned.
  exit_process(status);
}

}  // namespace zv::cli::app::main
