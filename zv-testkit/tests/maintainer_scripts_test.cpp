// The maintainers' scripts that tests can run whole: scripts/bench's choice of processors, the
// home check that scripts/test puts around the test run, and scripts/fuzz, scripts/coverage and
// scripts/bench on stand-ins of the build tools, as a new user tries them.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>

namespace maintainer_scripts_test {

namespace fs = std::filesystem;

// As its --help states: the last two processors the run may use, read from its affinity. Under
// `taskset -c 2,3` it once counted nproc (2) and pinned the benchmarks to processors 0 and 1,
// which it was never given.
TEST(BenchScript, DefaultsToTheLastTwoProcessorsItIsGiven) {
  const fs::path taskset = "/usr/bin/taskset";
  if (!fs::exists(taskset)) GTEST_SKIP() << "no taskset here";
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
  std::vector<int> mine;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &mask)) mine.push_back(i);
  ASSERT_FALSE(mine.empty());
  struct Case {
    std::string why;
    std::string given;  // for taskset -c
    std::string cpus;   // the default the script states
  };
  std::vector<Case> cases;
  const auto n = mine.size();
  const auto str = [](int i) { return std::to_string(i); };
  if (n >= 3)
    cases.push_back({"the last two of three, not the first two",
                     str(mine[n - 3]) + "," + str(mine[n - 2]) + "," + str(mine[n - 1]),
                     str(mine[n - 2]) + "," + str(mine[n - 1])});
  if (n >= 2 && mine[n - 2] > 0)
    cases.push_back({"two processors that are not 0 and 1", str(mine[n - 2]) + "," + str(mine[n - 1]),
                     str(mine[n - 2]) + "," + str(mine[n - 1])});
  if (mine.back() > 0) cases.push_back({"one processor only", str(mine.back()), str(mine.back())});
  if (cases.empty()) GTEST_SKIP() << "this run may use processor 0 only";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why + ": taskset -c " + c.given);
    auto r = zv::testkit::run_program(
        {.program = taskset.string(),
         .args = {"-c", c.given, (fs::path(ZV_SOURCE_DIR) / "scripts" / "bench").string(), "--help"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("--cpus defaults to the last two processors this run may use"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Here that is --cpus " + c.cpus + ".\n"), std::string::npos) << r.out;
  }
}

// scripts/home-unchanged fails a run that changed anything under its HOME, naming each path, and
// leaves alone what the build folder and ccache's folder hold.
TEST(HomeCheck, NamesWhatARunChangedUnderTheHome) {
  struct Case {
    const char* why;
    std::string command;  // run by sh with HOME set
    int status;
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"a run that touches nothing", "true", 0, {}},
      {"a new file deep in the home",
       "mkdir -p \"$HOME/.local/share/zv\" && : >\"$HOME/.local/share/zv/cache.json\"",
       1,
       {"  .local/share/zv/cache.json\n", "  .local/share\n"}},
      {"a file rewritten with another size", "echo longer >\"$HOME/notes.txt\"", 1, {"  notes.txt\n"}},
      {"a file removed", "rm \"$HOME/notes.txt\"", 1, {"  notes.txt\n"}},
      {"ccache's folder is the build's",
       "mkdir -p \"$HOME/.cache/ccache/0\" && : >\"$HOME/.cache/ccache/0/x\"",
       1,
       {"  .cache\n"}},
      {"a failing command keeps its status", "exit 3", 3, {}},
  };
  const auto& home = zv::testkit::test_home();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path dir = home.path() / "checked-home";
    fs::remove_all(dir);
    fs::create_directories(dir / ".cache");
    std::ofstream(dir / "notes.txt") << "x\n";
    auto r = zv::testkit::run_program(
        {.program = (fs::path(ZV_SOURCE_DIR) / "scripts" / "home-unchanged").string(),
         .args = {"sh", "-c", c.command},
         .env = zv::testkit::Environment{{"HOME", dir.string()}, {"PATH", "/usr/bin:/bin"}, {"CCACHE_DIR", ""}}});
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const auto& path : c.named) EXPECT_NE(r.err.find(path), std::string::npos) << path << " in:\n" << r.err;
    if (c.named.empty()) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.err.find("ccache/0"), std::string::npos) << r.err;
  }
}

// scripts/fuzz, scripts/coverage and scripts/bench, copied into a source folder of their own with
// a few fuzz targets and benchmarks, run against stand-ins: scripts/setup, cmake, ctest, ninja
// and taskset are small scripts that write what they were asked into the rig's log. The
// stand-in cmake "builds" each target it is given: a fuzz target or a benchmark becomes a
// stand-in program that logs its arguments. Where the rig has a gate (a pipe), each stand-in
// program and ctest leaves a mark and waits on it, so that a test can look at what the script
// showed while the run goes on.
class ScriptRig : public ::testing::Test {
 protected:
  void SetUp() override {
    root = zv::testkit::test_home().path() / "script-rig";
    fs::remove_all(root);
    for (const auto* sub : {"scripts", "bin", "state", "home", "fuzz", "bench"}) fs::create_directories(root / sub);
    for (const auto* name : {"fuzz", "coverage", "bench", "env.sh"})
      copy(fs::path(ZV_SOURCE_DIR) / "scripts" / name, root / "scripts" / name);
    for (const auto* name : {"fuzz_alpha", "fuzz_beta", "fuzz_gamma"}) std::ofstream(root / "fuzz" / (std::string(name) + ".cpp"));
    for (const auto* name : {"ble_dfu_flash_process_bench", "json_bench", "startup_bench"})
      std::ofstream(root / "bench" / (std::string(name) + ".cpp"));
    std::ofstream(root / "bench" / "README.md") << "| `start.release` | <= 0.70 | 0.350 | main | run |\n";
    std::ofstream(root / "CMakePresets.json") << "{}\n";
    const std::string state = (root / "state").string(), r = root.string();
    // What each tool is asked goes to the log, without -j N: that number follows the machine.
    const std::string logged = "root='" + r + "'\n"
                               "line=\"${0##*/}\"\n"
                               "for a in \"$@\"; do\n"
                               "  if [ \"$skip\" = 1 ]; then skip=; continue; fi\n"
                               "  [ \"$a\" = -j ] && { skip=1; continue; }\n"
                               "  line+=\" ${a//\"$root\"/ROOT}\"\n"
                               "done\n"
                               "echo \"$line\" >>" + state + "/log\n";
    const std::string gate = "if [ -p " + state + "/gate ]; then\n"
                             "  : >" + state + "/waiting-$1\n"
                             "  read -r _ <" + state + "/gate\n"
                             "fi\n";
    script("scripts/setup", logged);
    script("bin/cmake", logged +
                            "[ \"$1\" = --preset ] && { mkdir -p build/$2 && : >build/$2/CMakeCache.txt; exit 0; }\n"
                            "[ \"$1\" = --build ] || exit 0\n"
                            "preset=$3\n"
                            "shift 3\n"
                            "while [ $# -gt 0 ] && [ \"$1\" != --target ]; do shift; done\n"
                            "[ $# -eq 0 ] || shift\n"
                            "echo \"[1/1] stand-in build of $*\"\n"
                            "for t in \"$@\"; do\n"
                            "  case $preset in fuzz) out=build/fuzz/fuzz/$t;; bench) out=build/bench/bench/$t;; *) continue;; esac\n"
                            "  mkdir -p ${out%/*} && cp " + state + "/program $out\n"
                            "done\n");
    script("state/program", logged + "set -- \"${0##*/}\"\n" + gate +
                                "[ \"$1\" = startup_bench ] && echo 'excess of zentravoke --version over that of ls /: 0.5'\n"
                                "echo \"$1 ran\"\n");
    script("bin/ctest", logged +
                            "echo '      Start  1: zv_alpha_tests:One'\n"
                            "echo '1/1 Test  #1: zv_alpha_tests:One ..........   Passed    0.01 sec'\n"
                            "set -- ctest\n" + gate +
                            "echo '100% tests passed, 0 tests failed out of 1'\n");
    script("bin/ninja", logged + "printf '%s: phony\\n' zv_alpha_tests zv_beta_tests all\n");
    script("bin/taskset", "shift 2\nexec \"$@\"\n");
  }

  static void copy(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream(to, std::ios::binary) << in.rdbuf();
    fs::permissions(to, fs::perms::owner_all);
  }

  void script(const std::string& name, const std::string& body) const {
    std::ofstream(root / name) << "#!/bin/bash\n" << body;
    fs::permissions(root / name, fs::perms::owner_all);
  }

  zv::testkit::Launch launch(const std::string& name, const std::vector<std::string>& args,
                             const zv::testkit::Environment& extra = {}) const {
    zv::testkit::Environment env{{"PATH", (root / "bin").string() + ":/usr/bin:/bin"},
                                 {"HOME", (root / "home").string()},
                                 {"TMPDIR", (root / "home").string()}};
    for (const auto& [k, v] : extra) env[k] = v;
    return {.program = (root / "scripts" / name).string(), .args = args, .env = env};
  }

  std::string log() const {
    std::ifstream in(root / "state" / "log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root;
};

struct ScriptCase {
  const char* why;
  std::string script;
  std::vector<std::string> args;
  zv::testkit::Environment env;
};

std::string shown(const ScriptCase& c) {
  std::string line = "scripts/" + c.script;
  for (const auto& a : c.args) line += " " + a;
  for (const auto& [k, v] : c.env) line = k + "=" + v + " " + line;
  return line;
}

// `scripts/fuzz --help` once took --help for its SECONDS, ran the set-up and built every target;
// `scripts/coverage --help` built the whole tree after cmake refused "--help" as a target. Help
// and every wrong argument answer with the usage before anything is installed or built.
TEST_F(ScriptRig, HelpAndWrongArgumentsAnswerWithTheUsageAndBuildNothing) {
  struct Case {
    ScriptCase run;
    int status;
    std::string said;  // on stdout for help, on stderr with the usage after it otherwise
    std::string log;   // what the stand-ins were asked
  };
  const std::string fuzz_usage = "scripts/fuzz [SECONDS] [TARGET...]";
  const std::string coverage_usage = "scripts/coverage zv_perception_tests";
  const std::string bench_usage = "Usage: scripts/bench [--cpus LIST] [--runs N] [BENCHMARK...]";
  const Case cases[] = {
      {{"fuzz's help", "fuzz", {"--help"}}, 0, fuzz_usage, ""},
      {{"fuzz's short help after a target", "fuzz", {"alpha", "-h"}}, 0, fuzz_usage, ""},
      {{"an option fuzz does not have", "fuzz", {"--seconds=5"}}, 2, "scripts/fuzz: unknown option '--seconds=5'\n", ""},
      {{"a fuzz target that is not there", "fuzz", {"delta"}}, 2, "scripts/fuzz: no fuzz target fuzz_delta", ""},
      {{"two lengths of time", "fuzz", {"5", "alpha", "6"}}, 2, "scripts/fuzz: two lengths of time: 5 and 6\n", ""},
      {{"no time at all, which libFuzzer takes for no end", "fuzz", {"0", "alpha"}}, 2,
       "scripts/fuzz: SECONDS must be at least 1\n", ""},
      {{"runs at a time that are no number", "fuzz", {"alpha"}, {{"ZV_FUZZ_JOBS", "two"}}}, 2,
       "scripts/fuzz: ZV_FUZZ_JOBS=two is no number of runs at a time\n", ""},
      {{"coverage's help", "coverage", {"--help"}}, 0, coverage_usage, ""},
      {{"an option coverage does not have", "coverage", {"-v"}}, 2, "scripts/coverage: unknown option '-v'\n", ""},
      {{"a name that is no test program's", "coverage", {"zv_alpha"}}, 2,
       "scripts/coverage: zv_alpha is no test program (their names end in _tests)\n", ""},
      {{"a test program the build does not have: configured, not built", "coverage", {"zv_alpha_tests", "zv_nosuch_tests"}},
       2, "scripts/coverage: no test program zv_nosuch_tests in the coverage build\n",
       "setup\ncmake --preset coverage\nninja -C build/coverage -t targets all\n"},
      {{"bench's help", "bench", {"--help"}}, 0, bench_usage, ""},
      {{"an option bench does not have, once taken for a benchmark", "bench", {"--fast"}}, 2,
       "scripts/bench: unknown option '--fast'\n", ""},
      {{"--runs without its number", "bench", {"json_bench", "--runs"}}, 2, "scripts/bench: --runs needs a value\n", ""},
      {{"no runs", "bench", {"--runs", "0"}}, 2, "scripts/bench: --runs 0 is no number of runs\n", ""},
      {{"processors that are no list", "bench", {"--cpus", "last"}}, 2, "scripts/bench: --cpus last is no list of processors\n",
       ""},
      {{"a benchmark that is not there", "bench", {"nope_bench"}}, 2, "scripts/bench: no benchmark bench/nope_bench.cpp\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.run.why) + ": " + shown(c.run));
    fs::remove(root / "state" / "log");
    fs::remove_all(root / "build");
    auto r = zv::testkit::run_program(launch(c.run.script, c.run.args, c.run.env));
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const auto& text = c.status == 0 ? r.out : r.err;
    const auto& usage = c.run.script == "fuzz" ? fuzz_usage : c.run.script == "coverage" ? coverage_usage : bench_usage;
    EXPECT_NE(text.find(c.said), std::string::npos) << text;
    EXPECT_NE(text.find(usage, text.find(c.said)), std::string::npos) << "the usage after it:\n" << text;
    EXPECT_EQ(log(), c.log);
  }
}

// `scripts/bench startup_bench` built all eight benchmarks before its two figures, and
// `scripts/fuzz ble_dfu_upload 600` looked for a target "600". Each run builds what it runs and
// what that runs (the bench build's program and adapter, the release program), and passes on
// the time given in either order.
TEST_F(ScriptRig, EachRunBuildsOnlyWhatItRuns) {
  struct Case {
    ScriptCase run;
    std::string log;
  };
  const std::string setup = "setup clang-16 libclang-rt-16-dev\ncmake --preset fuzz\n";
  const auto fuzzed = [](const std::string& name, const std::string& seconds) {
    return name + " -max_total_time=" + seconds + " -timeout=10 -entropic=0 -print_final_stats=1 -artifact_prefix=ROOT/build/fuzz/artifacts/" +
           name + "- ROOT/build/fuzz/corpus/" + name + "\n";
  };
  const std::string release = "cmake --preset release\ncmake --build --preset release --target zentravoke\n";
  const Case cases[] = {
      {{"the start benchmark: itself, the bench program and the release one", "bench", {"startup_bench"}},
       "cmake --preset bench\ncmake --build --preset bench --target startup_bench zentravoke\n" + release +
           "startup_bench --rounds=400 --release=ROOT/build/release/zv-cli/zentravoke --benchmark_filter=^$\n"},
      {{"a benchmark of the library alone", "bench", {"json_bench"}},
       "cmake --preset bench\ncmake --build --preset bench --target json_bench\njson_bench --benchmark_format=json\n"},
      {{"two benchmarks, one running the program and the adapter", "bench", {"--runs", "2", "json_bench", "ble_dfu_flash_process_bench"}},
       "cmake --preset bench\ncmake --build --preset bench --target json_bench ble_dfu_flash_process_bench zentravoke zv_virtual_adapter\n" +
           release + "ble_dfu_flash_process_bench --release=ROOT/build/release/zv-cli/zentravoke --benchmark_format=json\n" +
           "json_bench --benchmark_format=json\n" +
           "ble_dfu_flash_process_bench --release=ROOT/build/release/zv-cli/zentravoke --benchmark_format=json\n" +
           "json_bench --benchmark_format=json\n"},
      {{"a fuzz target, then its time", "fuzz", {"alpha", "600"}},
       setup + "cmake --build --preset fuzz --target fuzz_alpha\n" + fuzzed("fuzz_alpha", "600")},
      {{"the time, then two targets, two at a time", "fuzz", {"7", "fuzz_beta", "gamma"}, {{"ZV_FUZZ_JOBS", "2"}}},
       setup + "cmake --build --preset fuzz --target fuzz_beta fuzz_gamma\n" + fuzzed("fuzz_beta", "7") + fuzzed("fuzz_gamma", "7")},
      {{"no argument: every target for a minute", "fuzz", {}},
       setup + "cmake --build --preset fuzz --target fuzz_alpha fuzz_beta fuzz_gamma\n" + fuzzed("fuzz_alpha", "60") +
           fuzzed("fuzz_beta", "60") + fuzzed("fuzz_gamma", "60")},
      {{"one test program's coverage", "coverage", {"zv_alpha_tests"}},
       "setup\ncmake --preset coverage\nninja -C build/coverage -t targets all\n"
       "cmake --build --preset coverage --target zv_alpha_tests\nctest --preset coverage --timeout 1200 -R ^(zv_alpha_tests):\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.run.why) + ": " + shown(c.run));
    fs::remove(root / "state" / "log");
    fs::remove_all(root / "build");
    auto r = zv::testkit::run_program(launch(c.run.script, c.run.args, c.run.env));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    auto got = log();
    if (c.run.env.contains("ZV_FUZZ_JOBS")) {
      // Two at a time end in either order.
      const auto second = fuzzed("fuzz_gamma", "7") + fuzzed("fuzz_beta", "7");
      if (const auto at = got.find(second); at != std::string::npos) got.replace(at, second.size(), fuzzed("fuzz_beta", "7") + fuzzed("fuzz_gamma", "7"));
    }
    EXPECT_EQ(got, c.log);
  }
}

// `scripts/fuzz` alone fuzzed every target a minute each, an hour in all, without a word of it.
// Each script says first, before the build, how long the run it starts will take.
TEST_F(ScriptRig, EachSaysFirstHowLongTheRunWillTake) {
  struct Case {
    ScriptCase run;
    std::string line;       // on stdout for fuzz and coverage, on stderr for bench
    std::string cost_data;  // ctest's times of the tests, when it kept some
  };
  const Case cases[] = {
      {{"every fuzz target, one at a time", "fuzz", {}}, "Fuzzing 3 targets for 60 s each, one at a time: 3 min after the build.\n"},
      {{"two at a time", "fuzz", {"5", "alpha", "beta", "gamma"}, {{"ZV_FUZZ_JOBS", "2"}}},
       "Fuzzing 3 targets for 5 s each, 2 at a time: 10 s after the build.\n"},
      {{"one target ten minutes", "fuzz", {"alpha", "600"}}, "Fuzzing fuzz_alpha for 10 min, after the build.\n"},
      {{"a benchmark this script has no length for", "bench", {"json_bench", "new_bench"}},
       ", and new_bench, whose length is not known here.\n"},
      {{"tests never run here", "coverage", {"zv_alpha_tests"}},
       "The tests have not run here yet: no time to say for them; ctest shows each as it ends.\n"},
      {{"tests that ctest timed: the longest bounds the run", "coverage", {"zv_alpha_tests"}},
       "The tests take at least 80 s after the build", "zv_alpha_tests:One 1 80\nzv_alpha_tests:Two 1 10\nzv_beta_tests:Three 1 900\n---\n"},
      {{"the whole suite as ctest timed it", "coverage", {}}, "The tests take at least 15 min after the build",
       "zv_alpha_tests:One 1 80\nzv_alpha_tests:Two 1 10\nzv_beta_tests:Three 1 900\n---\n"},
  };
  std::ofstream(root / "bench" / "new_bench.cpp");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.run.why) + ": " + shown(c.run));
    fs::remove_all(root / "build");
    if (!c.cost_data.empty()) {
      fs::create_directories(root / "build" / "coverage" / "Testing" / "Temporary");
      std::ofstream(root / "build" / "coverage" / "Testing" / "Temporary" / "CTestCostData.txt") << c.cost_data;
    }
    auto r = zv::testkit::run_program(launch(c.run.script, c.run.args, c.run.env));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto& text = c.run.script == "bench" ? r.err : r.out;
    const auto at = text.find(c.line);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_LT(at, text.find("stand-in build")) << "before the build:\n" << text;
  }

  // A second run of the same tests goes by the first one's length; a benchmark's length is that
  // of one run times the runs.
  fs::remove_all(root / "build");
  EXPECT_EQ(zv::testkit::run_program(launch("coverage", {"zv_alpha_tests"})).status, 0);
  auto again = zv::testkit::run_program(launch("coverage", {"zv_alpha_tests"}));
  EXPECT_NE(again.out.find("The tests take about 0 s, as their last run here did, after the build.\n"), std::string::npos)
      << again.out;
  const std::regex said(R"(Running json_bench (once|3 times): about (\d+) (s|min) after the build\.)");
  std::vector<int> seconds;
  for (const auto* runs : {"1", "3"}) {
    auto r = zv::testkit::run_program(launch("bench", {"--runs", runs, "json_bench"}));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, said)) << r.err;
    seconds.push_back(std::stoi(m[2]) * (m[3] == "min" ? 60 : 1));
  }
  EXPECT_GT(seconds[0], 0);
  EXPECT_NEAR(seconds[1], 3 * seconds[0], 90) << "three runs take three times as long";
}

// scripts/coverage kept ctest's output in a log during minutes of tests, and scripts/bench said
// nothing until its last benchmark ended. While a test or a benchmark runs, what has ended and
// what is running are on the screen.
TEST_F(ScriptRig, EachShowsItsProgressWhileItRuns) {
  struct Case {
    ScriptCase run;
    zv::testkit::Capture where;
    std::vector<std::pair<std::string, std::string>> waits;  // the stand-in waiting, what is shown by then
    std::string last;
  };
  using zv::testkit::Capture;
  const Case cases[] = {
      {{"the coverage tests", "coverage", {"zv_alpha_tests"}}, Capture::out,
       {{"ctest", "1/1 Test  #1: zv_alpha_tests:One ..........   Passed"}}, "100% tests passed"},
      {{"the benchmarks", "bench", {"json_bench", "startup_bench"}}, Capture::err,
       {{"json_bench", "[1/2] json_bench ...\n"}, {"startup_bench", "[2/2] startup_bench ...\n"}}, "[2/2] startup_bench took "},
      {{"the fuzz targets", "fuzz", {"3", "alpha", "beta"}}, Capture::out,
       {{"fuzz_alpha", "== [1/2] fuzz_alpha for 3s\n"}, {"fuzz_beta", "== [2/2] fuzz_beta for 3s\n"}},
       "== No finding in the 2 runs of 3s.\n"},
  };
  const auto gate = root / "state" / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.run.why) + ": " + shown(c.run));
    fs::remove_all(root / "build");
    zv::testkit::RunningProgram p(launch(c.run.script, c.run.args, c.run.env));
    for (const auto& [who, text] : c.waits) {
      const auto mark = root / "state" / ("waiting-" + who);
      ASSERT_TRUE(p.wait_until([&] { return fs::exists(mark); })) << p.out() << p.err();
      // Written before the mark: through a pipe of the script's at most.
      EXPECT_TRUE(p.wait_for(c.where, text, 0, std::chrono::seconds(10))) << p.text(c.where);
      fs::remove(mark);
      std::ofstream(gate) << "go\n";
    }
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_NE(p.text(c.where).find(c.last), std::string::npos) << p.text(c.where);
  }
}

}  // namespace maintainer_scripts_test
