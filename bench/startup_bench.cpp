// Start-up cost of the program as a whole process. One run prints the medians of
// `/bin/true`, `/bin/ls /`, `zentravoke --version`, `zentravoke games --help` and
// `zentravoke status` (not logged in: an empty temporary home, no session bus), measured in
// interleaved rounds so that machine load affects all alike; the figure that matters is the
// difference to /bin/true. `ls` is the peer a start is judged against: the ratio of the two
// excesses over /bin/true (`zentravoke --version` over `ls /`) should stay at or below 1.
// With --release=PATH the program users build (the release preset's) runs in the same rounds,
// its `--version` beside the bench build's: the two are linked differently.
// The in-process benchmarks after it split that difference: grammar and parse on their own,
// the rest being exec and the dynamic loader's work.

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <zv/args/parse.hpp>
#include <zv/cli/program.hpp>
#include <zv/testkit/program_runner.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "stats.hpp"

extern char** environ;

namespace {

using zv::bench::median;

const std::string program = ZV_BINARY_DIR "/zv-cli/zentravoke";

// Runs the command with stdout and stderr sent to /dev/null and waits for it; the wall time
// in milliseconds, or a negative value when it could not be started or a signal ended it.
double run_once(const std::vector<std::string>& argv, const zv::testkit::Environment& env) {
  using zv::testkit::Stream;
  const auto start = std::chrono::steady_clock::now();
  const auto r = zv::testkit::run_program({.program = argv[0],
                                           .args = {argv.begin() + 1, argv.end()},
                                           .env = env,
                                           .in = Stream::inherit(),
                                           .out = Stream::null(),
                                           .err = Stream::null()});
  const auto end = std::chrono::steady_clock::now();
  if (r.status < 0 || r.signal != 0) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// The environment with a fresh empty home: no configuration, no login, no session bus.
zv::testkit::Environment bench_environment(const std::filesystem::path& home) {
  zv::testkit::Environment env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view kv = *e;
    const auto eq = kv.find('=');
    if (eq == std::string_view::npos || kv.starts_with("HOME=") || kv.starts_with("XDG_") || kv.starts_with("DBUS_") ||
        kv.starts_with("ZENTRAVOKE_"))
      continue;
    env.emplace(kv.substr(0, eq), kv.substr(eq + 1));
  }
  env["HOME"] = home.string();
  env["XDG_CONFIG_HOME"] = (home / ".config").string();
  env["XDG_DATA_HOME"] = (home / ".local/share").string();
  env["XDG_CACHE_HOME"] = (home / ".cache").string();
  env["XDG_STATE_HOME"] = (home / ".local/state").string();
  env["XDG_RUNTIME_DIR"] = (home / "run").string();
  return env;
}

// The whole-process table; false when the program is not built.
bool print_process_medians(int rounds, const std::string& release) {
  for (const auto& p : {program, release}) {
    if (!p.empty() && ::access(p.c_str(), X_OK) != 0) {
      std::printf("not built: %s\n", p.c_str());
      return false;
    }
  }
  char tmpl[] = "/tmp/zv-startup-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return false;
  const std::filesystem::path home = tmpl;
  std::filesystem::create_directories(home / "run");
  const auto env = bench_environment(home);

  struct Line {
    const char* shown;
    std::vector<std::string> argv;
    std::vector<double> ms;
  };
  std::vector<Line> lines = {
      {"/bin/true", {"/bin/true"}, {}},
      {"/bin/ls /", {"/bin/ls", "/"}, {}},
      {"zentravoke --version", {program, "--version"}, {}},
      {"zentravoke games --help", {program, "games", "--help"}, {}},
      {"zentravoke status (not logged in)", {program, "status"}, {}},
  };
  if (!release.empty()) lines.push_back({"release zentravoke --version", {release, "--version"}, {}});
  for (auto& l : lines) run_once(l.argv, env);  // warm the page cache
  for (int r = 0; r < rounds; ++r) {
    for (auto& l : lines) {
      const double ms = run_once(l.argv, env);
      if (ms < 0) {
        std::printf("could not run: %s\n", l.shown);
        return false;
      }
      l.ms.push_back(ms);
    }
  }
  std::filesystem::remove_all(home);
  const double base = median(lines[0].ms);
  std::printf("Whole process, median of %d interleaved runs:\n", rounds);
  std::printf("  %-36s %9s %12s\n", "", "ms", "above true");
  for (const auto& l : lines) {
    const double m = median(l.ms);
    if (&l == &lines[0])
      std::printf("  %-36s %9.3f\n", l.shown, m);
    else
      std::printf("  %-36s %9.3f %+12.3f\n", l.shown, m, m - base);
  }
  const double ls_excess = median(lines[1].ms) - base;
  for (const auto& l : lines) {
    if (ls_excess > 0 && l.argv.size() == 2 && l.argv[1] == "--version")
      std::printf("  excess of %s over that of ls /: %.2f\n", l.shown, (median(l.ms) - base) / ls_excess);
  }
  std::printf("\n");
  std::fflush(stdout);
  return true;
}

// The same work inside one process, without exec and the dynamic loader: what building the
// grammar and parsing cost on their own. The whole tree is what a start would build if the root
// held every family whole; the parse rows build the root with the families as stand-ins and
// the subtree of the family the line enters.
void BM_in_process_whole_grammar(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zv::cli::root_command());
}
void parse_in_process(benchmark::State& state, std::vector<std::string> argv) {
  for (auto _ : state) benchmark::DoNotOptimize(zv::cli::parse_root(argv));
}
void BM_in_process_version(benchmark::State& state) { parse_in_process(state, {"zentravoke", "--version"}); }
void BM_in_process_games_help(benchmark::State& state) { parse_in_process(state, {"zentravoke", "games", "--help"}); }
void BM_in_process_full_help_walk(benchmark::State& state) {
  // The root help, which lists every command.
  parse_in_process(state, {"zentravoke", "--help"});
}

}  // namespace

BENCHMARK(BM_in_process_whole_grammar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_in_process_version)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_in_process_games_help)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_in_process_full_help_walk)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // --rounds=N sets the number of whole-process rounds (default 400), --release=PATH adds the
  // release program; the rest goes to the benchmark library.
  int rounds = 400;
  std::string release;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strncmp(argv[i], "--rounds=", 9) == 0)
      rounds = std::max(1, std::atoi(argv[i] + 9));
    else if (i > 0 && std::strncmp(argv[i], "--release=", 10) == 0)
      release = argv[i] + 10;
    else
      rest.push_back(argv[i]);
  }
  print_process_medians(rounds, release);
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
