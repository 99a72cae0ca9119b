#include <gtest/gtest.h>

#include <zv/cli/perception/grammar.hpp>
#include <zv/cli/testing/root_line.hpp>

namespace perception_grammar_test {

namespace cmd = zv::cli::commands;
using zv::cli::testing::chosen;
using zv::cli::testing::expect_refused;
using zv::cli::testing::rec;
using Refusal = zv::cli::testing::LineRefusal;

TEST(Perception, Records) {
  using namespace cmd::perception;
  auto r = rec<read_run>({"perception", "run"});
  EXPECT_EQ(r.input, "cam://0");
  EXPECT_EQ(r.classifier, "v1");
  EXPECT_EQ(r.output, "vhid:keyboard+mouse");
  EXPECT_EQ(r.fps, 30u);
  EXPECT_EQ(rec<read_run>({"perception", "run", "--fps", "0"}).fps, 0u);
  auto b = rec<read_benchmark>({"perception", "benchmark"});
  EXPECT_EQ(b.classifier, "v1");
  EXPECT_EQ(b.iters, 500u);
  EXPECT_FALSE(rec<read_stats>({"pcv", "stats"}).session);

  auto rules = [&](std::vector<std::string> w) {
    w.insert(w.begin(), {"perception", "rules"});
    return w;
  };
  EXPECT_EQ(rec<read_bench>(rules({"bench", "f.json"})).iters, 1000u);
  auto c1 = rec<read_compile>(rules({"compile", "f.json", "-o", "out.json"}));
  auto c2 = rec<read_compile>(rules({"compile", "f.json", "--output", "out.json"}));
  EXPECT_EQ(c1.output, "out.json");
  EXPECT_EQ(c2.output, c1.output);
  EXPECT_FALSE(rec<read_compile>(rules({"compile", "f.json"})).output);
  auto t = rec<read_test>(rules({"test", "f.json", "--pose-dump", "p.json"}));
  EXPECT_EQ(t.pose_dump, "p.json");
  EXPECT_FALSE(t.golden);
  auto tr = rec<read_trace>(rules({"trace", "f.json"}));
  EXPECT_FALSE(tr.follow);
  EXPECT_FALSE(tr.input);
  EXPECT_TRUE(rec<read_trace>(rules({"trace", "f.json", "--follow"})).follow);
  auto df = rec<read_diff>(rules({"diff", "a", "b"}));
  EXPECT_EQ(df.file_a, "a");
  EXPECT_EQ(df.file_b, "b");
  EXPECT_EQ(rec<read_show>(rules({"show", "pack1"})).name, "pack1");
  EXPECT_EQ(rec<read_lint>(rules({"lint", "x.json"})).file, "x.json");
  EXPECT_EQ(chosen(rules({"list"})), "perception rules list");
  EXPECT_EQ(rec<read_pack_install>(rules({"pack", "install", "./p.ir.json"})).name_or_path, "./p.ir.json");
  EXPECT_EQ(rec<read_pack_remove>(rules({"pack", "remove", "p"})).name, "p");
  EXPECT_EQ(chosen(rules({"pack", "list"})), "perception rules pack list");

  const Refusal refused[] = {
      {"fps past u32", {"perception", "run", "--fps", "4294967296"}, "4294967296 is not in 0..=4294967295"},
      {"fps fraction", {"perception", "run", "--fps", "30.5"}, "invalid digit found in string"},
      {"test without pose dump", {"perception", "rules", "test", "f.json"}, "--pose-dump <POSE_DUMP>"},
      {"diff with one file", {"perception", "rules", "diff", "a"}, "<FILE_B>"},
      {"show without name", {"perception", "rules", "show"}, "<NAME>"},
  };
  for (const auto& c : refused) expect_refused(c);
}

}  // namespace perception_grammar_test
