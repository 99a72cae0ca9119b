// Start-up cost of the program as a whole process: `zentravoke --version` and
// `zentravoke games --help` (runtime, the whole grammar, parse, help text) side by side with
// /bin/true in the same run. The figure that matters is the difference to /bin/true; the
// "extra_ms" counter of each program benchmark reports it against the baseline measured just
// before it. The in-process benchmarks split that difference: grammar and parse on their own,
// the rest being exec and the dynamic loader's work for the shared libraries.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <zv/args/parse.hpp>
#include <zv/cli/program.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string program = ZV_BINARY_DIR "/zv-cli/zentravoke";

// Runs the command with stdout and stderr sent to /dev/null and waits for it.
bool run_once(const std::vector<std::string>& argv_s) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : argv_s) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status);
}

double mean_ms(const std::vector<std::string>& argv, int n) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) run_once(argv);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / n;
}

void spawn_bench(benchmark::State& state, std::vector<std::string> argv) {
  if (::access(argv[0].c_str(), X_OK) != 0) {
    state.SkipWithError(("not built: " + argv[0]).c_str());
    return;
  }
  // Baseline measured in the same run, interleaved, so machine load affects both alike.
  double baseline_total = 0;
  double total = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    baseline_total += mean_ms({"/bin/true"}, 1);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    if (!run_once(argv)) {
      state.SkipWithError("spawn failed");
      return;
    }
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++n;
  }
  if (n > 0) {
    state.counters["true_ms"] = baseline_total / static_cast<double>(n);
    state.counters["program_ms"] = total / static_cast<double>(n);
    state.counters["extra_ms"] = (total - baseline_total) / static_cast<double>(n);
  }
}

void BM_true(benchmark::State& state) { spawn_bench(state, {"/bin/true"}); }
void BM_version(benchmark::State& state) { spawn_bench(state, {program, "--version"}); }
void BM_games_help(benchmark::State& state) { spawn_bench(state, {program, "games", "--help"}); }

// The same work inside one process, without exec and the dynamic loader: what building the
// grammar and parsing cost on their own.
void BM_in_process_whole_grammar(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zv::cli::root_command());
}
void parse_in_process(benchmark::State& state, std::vector<std::string> argv) {
  for (auto _ : state) benchmark::DoNotOptimize(zv::cli::parse_root(argv));
}
void BM_in_process_version(benchmark::State& state) { parse_in_process(state, {"zentravoke", "--version"}); }
void BM_in_process_games_help(benchmark::State& state) {
  parse_in_process(state, {"zentravoke", "games", "--help"});
}
void BM_in_process_full_help_walk(benchmark::State& state) {
  // The worst line for the parse entry: the root help, which lists every command.
  parse_in_process(state, {"zentravoke", "--help"});
}

}  // namespace

BENCHMARK(BM_in_process_whole_grammar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_in_process_version)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_in_process_games_help)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_in_process_full_help_walk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_true)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_version)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_games_help)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
