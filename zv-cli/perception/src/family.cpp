#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/perception/family.hpp>
#include <zv/cli/perception/grammar.hpp>
#include <zv/core/standard_streams.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <string_view>

#include <fmt/format.h>
#include <zv/core/terminal_text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/perception/dsl/interpreter.hpp>
#include <zv/perception/dsl/ir.hpp>
#include <zv/perception/pose.hpp>
#include <zv/platform/console.hpp>
#include <zv/platform/files.hpp>

namespace zv::cli::commands::perception {

namespace dsl = zv::perception::dsl;
namespace pose = zv::perception::pose;

namespace {

constexpr int status_ok = 0;
constexpr int status_failed = 1;
constexpr int status_usage = 2;
constexpr int status_bad_input = 3;

// Line styles. Only the red error line is written in JSON mode. File names, pack names and
// texts from files are part of these lines: each line goes out as the output layer's lines do.
struct Printer {
  bool json;
  std::ostream& out;
  std::ostream& err;

  static std::string line(std::string_view text) { return zv::cli::app::output::terminal_text(text); }
  void styled(std::string_view open, std::string_view text, std::string_view close) const {
    if (json) return;
    out << open << line(text) << close << '\n';
  }
  void heading(std::string_view t) const { styled("\x1b[36m", t, "\x1b[39m"); }
  void notice(std::string_view t) const { styled("\x1b[33m", t, "\x1b[39m"); }
  void note(std::string_view t) const { styled("\x1b[2m", t, "\x1b[0m"); }
  void result(std::string_view t) const { styled("\x1b[32m", t, "\x1b[39m"); }
  void error(std::string_view t) const { err << "\x1b[31m" << line(t) << "\x1b[39m" << '\n'; }
  // Warnings go to standard error in every mode, after a yellow marker.
  void warning(std::string_view t) const { err << "\x1b[33m!\x1b[39m " << line(t) << '\n'; }
};

// The operating system's description of a failure, as users of the adapter
// tools know it: "No such file or directory (os error 2)".
std::string os_reason(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

// The largest files read, by kind: far above any real one, far below what would exhaust memory
// (`/dev/zero` ends here with an error instead of an allocation failure).
constexpr std::size_t max_rule_pack_bytes = std::size_t{16} << 20;
constexpr std::size_t max_pose_dump_bytes = std::size_t{512} << 20;
// A read this long shows its progress on a terminal.
constexpr std::size_t progress_step_bytes = std::size_t{32} << 20;

// Reads a whole file that must be UTF-8 text, of at most `limit` bytes; the error is the reason.
std::expected<std::string, std::string> read_text_file(const std::string& path, std::size_t limit) {
  const bool show_progress = zv::platform::console::is_terminal(zv::platform::console::Stream::error);
  std::size_t next_progress = progress_step_bytes;
  auto progress = [&](std::size_t done) {
    if (!show_progress || done < next_progress) return;
    std::fprintf(stderr, "\rReading %zu MiB…", done >> 20);
    std::fflush(stderr);
    next_progress += progress_step_bytes;
  };
  auto read = zv::platform::files::read_regular_file_bounded(path, limit, progress);
  if (next_progress > progress_step_bytes) std::fputs("\r\x1b[K", stderr);  // the progress line goes
  if (!read && read.error().too_large)
    return std::unexpected(fmt::format("the file is larger than {} MiB", limit >> 20));
  if (!read) return std::unexpected(zv::platform::files::read_failure_reason(read.error(), os_reason));
  std::string text = std::move(*read);
  if (!zv::core::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

// Creates or replaces the file with exactly `text`, whole: a reader sees the old file or the
// new one, never a part; the error is the reason.
std::expected<void, std::string> write_text_file(const std::string& path, std::string_view text) {
  auto written = zv::platform::files::write_shared_file_atomic(path, text);
  if (!written) return std::unexpected(os_reason(written.error()));
  return {};
}

// Rule ids and pack names come from files, file names and values from the user: printed with
// their control characters escaped, so none can start a line of its own.
std::string shown(std::string_view text) { return zv::core::escape_controls(text); }

}  // namespace

std::expected<dsl::DslIr, int> load_rule_pack(const std::string& path, std::ostream& err) {
  const Printer p{true, err, err};
  auto text = read_text_file(path, max_rule_pack_bytes);
  if (!text) {
    p.error("Cannot read file: " + text.error());
    return std::unexpected(status_bad_input);
  }
  auto pack = dsl::parse_rule_pack(*text);
  if (!pack) {
    p.error("Parse error: " + shown(pack.error()));
    return std::unexpected(status_bad_input);
  }
  return std::move(*pack);
}

int run_pipeline(const Run& a, bool json, std::ostream& out, std::ostream& err) {
  const Printer p{json, out, err};
  p.heading(fmt::format("Starting perception pipeline: input={} classifier={} output={} fps={}", shown(a.input),
                        shown(a.classifier), shown(a.output), a.fps));
  p.notice("Perception pipeline requires ONNX Runtime and camera backends (not yet integrated).");
  p.note("Pipeline framework is ready. Use 'zentravoke perception benchmark' to test with mock data.");
  return status_ok;
}

int stats(const Stats& a, bool json, std::ostream& out, std::ostream& err) {
  const Printer p{json, out, err};
  p.heading(a.session ? "Stats for session: " + shown(*a.session) : std::string("Stats for all sessions"));
  p.notice("No active perception sessions.");
  return status_ok;
}

int benchmark(const Benchmark& a, bool json, std::ostream& out, std::ostream& err) {
  const Printer p{json, out, err};
  p.heading(fmt::format("Running perception benchmark: classifier={} iters={}", shown(a.classifier), a.iters));
  p.notice("Benchmark requires ONNX model files (not yet integrated).");
  p.note("Pipeline orchestrator and 1€ filter are ready for benchmarking once models are available.");
  return status_ok;
}

int rules_list(const RulesList&, bool json, std::ostream& out, std::ostream& err) {
  const Printer p{json, out, err};
  p.heading("Available rule packs:");
  p.note("  (none loaded — ZVCLS DSL IR schema is defined, awaiting rule packs)");
  return status_ok;
}

int rules_show(const RulesShow& a, bool json, std::ostream& out, std::ostream& err) {
  const Printer p{json, out, err};
  p.heading("Rule pack: " + shown(a.name));
  p.notice("Rule pack not found.");
  return status_failed;
}

int rules_lint(const RulesLint& a, bool json, std::ostream& out, std::ostream& err) {
  const Printer p{json, out, err};
  p.heading("Linting DSL IR file: " + shown(a.file));
  auto pack = load_rule_pack(a.file, err);
  if (!pack) return pack.error();
  for (const auto& w : dsl::rule_pack_warnings(*pack)) p.warning(shown(w));
  const auto findings = dsl::validate_rule_pack(*pack);
  for (const auto& f : findings) p.error(shown(f));
  if (!findings.empty()) return status_bad_input;
  p.result(fmt::format("Valid: {} rules in pack '{}'", pack->rules.size(), shown(pack->rule_pack_id)));
  return status_ok;
}

int rules_compile(const RulesCompile& a, bool json, std::ostream& out, std::ostream& err) {
  const Printer p{json, out, err};
  p.heading("Compiling DSL file: " + shown(a.file));
  auto pack = load_rule_pack(a.file, err);
  if (!pack) return pack.error();
  const auto findings = dsl::validate_rule_pack(*pack);
  for (const auto& f : findings) p.error(shown(f));
  if (!findings.empty()) return status_bad_input;
  const std::string text = pack->serialize(true);
  if (!a.output) {
    out << text << '\n';  // the compiled text is the command's output, in JSON mode too
    return status_ok;
  }
  if (auto w = write_text_file(*a.output, text); !w) {
    p.error("Write failed: " + w.error());
    return status_bad_input;
  }
  p.result("Compiled IR written to " + shown(*a.output));
  return status_ok;
}

int rules_test(const RulesTest& a, bool json, std::ostream& out, std::ostream& err) {
  const Printer p{json, out, err};
  p.heading(fmt::format("Testing DSL rules: file={} pose_dump={}", shown(a.file), shown(a.pose_dump)));
  auto pack = load_rule_pack(a.file, err);
  if (!pack) return pack.error();
  dsl::interpreter::RuleInterpreter interp(std::move(*pack));
  auto text = read_text_file(a.pose_dump, max_pose_dump_bytes);
  if (!text) {
    p.error("Cannot read pose dump: " + text.error());
    return status_bad_input;
  }
  auto frames = pose::parse_pose_dump(*text);
  if (!frames) {
    p.error("Parse pose dump: " + frames.error());
    return status_bad_input;
  }
  std::uint64_t total = 0;
  for (const auto& f : *frames) total += interp.evaluate(f.joints, f.timestamp_ns).size();
  p.result(fmt::format("Evaluated {} frames, {} total label emissions", frames->size(), total));
  if (a.golden) {
    // Nothing compares against a golden file yet; saying so beats a pass.
    p.error("Golden comparison with " + shown(*a.golden) + " is not supported");
    return status_failed;
  }
  return status_ok;
}

int rules_trace(const RulesTrace& a, bool json, std::ostream& out, std::ostream& err) {
  const Printer p{json, out, err};
  p.heading("Tracing DSL rules: file=" + shown(a.file));
  if (a.input) p.note("Input source: " + shown(*a.input));
  if (a.follow) p.note("Follow mode enabled");
  auto pack = load_rule_pack(a.file, err);
  if (!pack) return pack.error();
  p.result(fmt::format("Loaded {} rules from pack '{}'", pack->rules.size(), shown(pack->rule_pack_id)));
  p.notice("Real-time tracing requires a live pose source (not yet integrated).");
  return status_ok;
}

int rules_bench(const RulesBench& a, bool json, std::ostream& out, std::ostream& err) {
  const Printer p{json, out, err};
  if (a.iters == 0) {
    p.error("--iters must be at least 1");
    return status_usage;
  }
  p.heading(fmt::format("Benchmarking DSL rules: file={} iters={}", shown(a.file), a.iters));
  auto pack = load_rule_pack(a.file, err);
  if (!pack) return pack.error();
  dsl::interpreter::RuleInterpreter interp(std::move(*pack));
  const pose::Pose26 frame = pose::empty_pose();
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < a.iters; ++i) interp.evaluate(frame.joints, i * 33'000'000ULL);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto e_ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  const std::uint64_t per_iter = e_ns / a.iters;
  // Below one nanosecond per frame the truncated figure is 0; count from the
  // whole run instead of dividing by it.
  const double fps = per_iter > 0 ? 1e9 / static_cast<double>(per_iter)
                                  : 1e9 * a.iters / static_cast<double>(std::max<std::uint64_t>(e_ns, 1));
  p.result(fmt::format("{} iterations in {:.2f}ms ({:.1f}µs/iter, {:.0f} fps capacity)", a.iters,
                       static_cast<double>(e_ns) / 1e6, static_cast<double>(per_iter) / 1e3, fps));
  return status_ok;
}

int rules_pack_list(const RulesPackList&, bool json, std::ostream& out, std::ostream& err) {
  const Printer p{json, out, err};
  p.heading("Installed rule packs:");
  p.note("  (none installed)");
  return status_ok;
}

int rules_pack_install(const RulesPackInstall& a, bool json, std::ostream& out, std::ostream& err) {
  const Printer p{json, out, err};
  p.heading("Installing rule pack: " + shown(a.name_or_path));
  // Nothing is installed, so the command has not done what it was asked.
  p.error("Rule pack installation is not available in this build (it requires zv-assets integration).");
  return status_failed;
}

int rules_pack_remove(const RulesPackRemove& a, bool json, std::ostream& out, std::ostream& err) {
  const Printer p{json, out, err};
  p.heading("Removing rule pack: " + shown(a.name));
  p.notice("No rule pack found with that name.");
  return status_failed;
}

int rules_diff(const RulesDiff& a, bool json, std::ostream& out, std::ostream& err) {
  const Printer p{json, out, err};
  p.heading(fmt::format("Diffing DSL rules: {} vs {}", shown(a.file_a), shown(a.file_b)));
  auto first = load_rule_pack(a.file_a, err);
  if (!first) return first.error();
  auto second = load_rule_pack(a.file_b, err);
  if (!second) return second.error();
  // Sorted sets, so the lists come out the same on every run.
  std::set<std::string> ids_a, ids_b;
  for (const auto& r : first->rules) ids_a.insert(r.id);
  for (const auto& r : second->rules) ids_b.insert(r.id);
  std::vector<std::string> added, removed;
  std::size_t common = 0;
  for (const auto& id : ids_b) {
    if (ids_a.contains(id))
      ++common;
    else
      added.push_back(id);
  }
  for (const auto& id : ids_a) {
    if (!ids_b.contains(id)) removed.push_back(id);
  }
  p.heading(fmt::format("Common: {}, Added: {}, Removed: {}", common, added.size(), removed.size()));
  for (const auto& id : added) p.result("  + " + shown(id));
  for (const auto& id : removed) p.error("  - " + shown(id));
  return status_ok;
}

namespace {

// A command function on the process's standard output and error, in the context's JSON mode.
template <class>
struct console_record;
template <class R>
struct console_record<int (*)(const R&, bool, std::ostream&, std::ostream&)> {
  using type = R;
};
template <auto F>
int on_console(const typename console_record<decltype(F)>::type& args, zv::cli::app::Context& ctx) {
  return F(args, ctx.json(), zv::core::standard_output(), zv::core::standard_error());
}
template <auto F>
int on_console_alone(zv::cli::app::Context& ctx) {
  return F({}, ctx.json(), zv::core::standard_output(), zv::core::standard_error());
}

using zv::cli::app::check_with;
using zv::cli::app::run_with;
using zv::cli::app::Subcommand;
using zv::cli::app::Subcommands;

Subcommands pack_subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "list", .about = "List installed rule packs", .run = run_with<on_console_alone<rules_pack_list>>},
      {.word = "install",
       .about = "Install a rule pack from a name (asset channel) or local path",
       .grammar = pack_install_arguments,
       .read = check_with<read_pack_install>,
       .run = run_with<read_pack_install, on_console<rules_pack_install>>},
      {.word = "remove",
       .about = "Remove an installed rule pack",
       .grammar = pack_remove_arguments,
       .read = check_with<read_pack_remove>,
       .run = run_with<read_pack_remove, on_console<rules_pack_remove>>},
  };
  return rows;
}

Subcommands rules_subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "list", .about = "List installed rule packs", .run = run_with<on_console_alone<rules_list>>},
      {.word = "show",
       .about = "Display a rule pack's structure and parameters",
       .grammar = show_arguments,
       .read = check_with<read_show>,
       .run = run_with<read_show, on_console<rules_show>>},
      {.word = "lint",
       .about = "Validate a DSL IR JSON file (syntax + semantic checks)",
       .grammar = lint_arguments,
       .read = check_with<read_lint>,
       .run = run_with<read_lint, on_console<rules_lint>>},
      {.word = "compile",
       .about = "Compile a DSL IR file (validate and emit canonical IR)",
       .grammar = compile_arguments,
       .read = check_with<read_compile>,
       .run = run_with<read_compile, on_console<rules_compile>>},
      {.word = "test",
       .about = "Replay rules against a recorded pose dump and compare with golden output",
       .grammar = test_arguments,
       .read = check_with<read_test>,
       .run = run_with<read_test, on_console<rules_test>>},
      {.word = "trace",
       .about = "Live-trace rule firings, cooldowns, and parameters in real time",
       .grammar = trace_arguments,
       .read = check_with<read_trace>,
       .run = run_with<read_trace, on_console<rules_trace>>},
      {.word = "bench",
       .about = "Benchmark rule evaluation throughput (\xC2\xB5s/frame, max FPS)",
       .grammar = bench_arguments,
       .read = check_with<read_bench>,
       .run = run_with<read_bench, on_console<rules_bench>>},
      {.word = "pack", .about = "Manage rule packs (install, remove, list)", .below = pack_subcommands},
      {.word = "diff",
       .about = "Diff two DSL rule files (show added, removed, and changed rules)",
       .grammar = diff_arguments,
       .read = check_with<read_diff>,
       .run = run_with<read_diff, on_console<rules_diff>>},
  };
  return rows;
}

}  // namespace

Subcommands subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "run",
       .about = "Start the full perception pipeline",
       .grammar = run_arguments,
       .read = check_with<read_run>,
       .run = run_with<read_run, on_console<run_pipeline>>},
      {.word = "stats",
       .about = "Show pipeline session statistics",
       .grammar = stats_arguments,
       .read = check_with<read_stats>,
       .run = run_with<read_stats, on_console<stats>>},
      {.word = "benchmark",
       .about = "Run a performance benchmark with mock pose data",
       .grammar = benchmark_arguments,
       .read = check_with<read_benchmark>,
       .run = run_with<read_benchmark, on_console<benchmark>>},
      {.word = "rules", .about = "ZVCLS DSL rules engine commands", .below = rules_subcommands},
  };
  return rows;
}

}  // namespace zv::cli::commands::perception
