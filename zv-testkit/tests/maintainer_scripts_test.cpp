// The maintainers' scripts that tests can run whole: scripts/bench's choice of processors, and
// the home check that scripts/test puts around the test run.
#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <fstream>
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

}  // namespace maintainer_scripts_test
