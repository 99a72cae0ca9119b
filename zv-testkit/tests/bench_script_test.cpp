// scripts/bench's choice of processors, as its --help states it: the last two of those the run
// may use, read from its affinity. Under `taskset -c 2,3` it once counted nproc (2) and pinned
// the benchmarks to processors 0 and 1, which it was never given.
#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <string>
#include <vector>

#include <zv/testkit/program_runner.hpp>

namespace bench_script_test {

namespace fs = std::filesystem;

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
    cases.push_back({"the last two of three, not the first two", str(mine[n - 3]) + "," + str(mine[n - 2]) + "," + str(mine[n - 1]),
                     str(mine[n - 2]) + "," + str(mine[n - 1])});
  if (n >= 2 && mine[n - 2] > 0)
    cases.push_back({"two processors that are not 0 and 1", str(mine[n - 2]) + "," + str(mine[n - 1]),
                     str(mine[n - 2]) + "," + str(mine[n - 1])});
  if (mine.back() > 0) cases.push_back({"one processor only", str(mine.back()), str(mine.back())});
  if (cases.empty()) GTEST_SKIP() << "this run may use processor 0 only";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why + ": taskset -c " + c.given);
    auto r = zv::testkit::run_program(
        {.program = taskset.string(), .args = {"-c", c.given, (fs::path(ZV_SOURCE_DIR) / "scripts" / "bench").string(), "--help"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("--cpus defaults to the last two processors this run may use"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Here that is --cpus " + c.cpus + ".\n"), std::string::npos) << r.out;
  }
}

}  // namespace bench_script_test
