#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <zv/cli/perception/family.hpp>

namespace zv::cli::commands::perception {
namespace commands_test {

namespace fs = std::filesystem;

std::string cyan(const std::string& t) { return "\x1b[36m" + t + "\x1b[39m\n"; }
std::string yellow(const std::string& t) { return "\x1b[33m" + t + "\x1b[39m\n"; }
std::string dim(const std::string& t) { return "\x1b[2m" + t + "\x1b[0m\n"; }
std::string green(const std::string& t) { return "\x1b[32m" + t + "\x1b[39m\n"; }
std::string red(const std::string& t) { return "\x1b[31m" + t + "\x1b[39m\n"; }

const char* const valid_pack = R"({"schema_version": 1, "rule_pack_id": "demo", "rule_pack_version": "1",
  "rules": [
    {"id": "nod", "group": "head", "inputs": ["nose"], "modifier": "click",
     "when": {"op": "visible", "args": ["nose"]}, "emit": {"kind": "discrete", "label": "head.nod"}},
    {"id": "aim", "group": "arms", "inputs": ["nose"], "modifier": "continuous",
     "when": {"op": "visible", "args": ["nose"]},
     "emit": {"kind": "continuous", "target": "cursor", "fields": {"x": {"op": "axis", "args": ["nose", "x"]}}}}
  ]})";

const char* const other_pack = R"({"schema_version": 1, "rule_pack_id": "other", "rule_pack_version": "1",
  "rules": [
    {"id": "zed", "group": "g", "inputs": ["nose"], "modifier": "press",
     "when": {"op": "const", "args": [1]}, "emit": {"kind": "discrete", "label": "z"}},
    {"id": "aim", "group": "g", "inputs": ["nose"], "modifier": "press",
     "when": {"op": "const", "args": [0]}, "emit": {"kind": "discrete", "label": "changed"}},
    {"id": "alpha", "group": "g", "inputs": ["nose"], "modifier": "press",
     "when": {"op": "const", "args": [1]}, "emit": {"kind": "discrete", "label": "a"}},
    {"id": "alpha", "group": "g", "inputs": ["nose"], "modifier": "press",
     "when": {"op": "const", "args": [1]}, "emit": {"kind": "discrete", "label": "a2"}}
  ]})";

const char* const invalid_pack = R"({"schema_version": 0, "rule_pack_id": "bad", "rule_pack_version": "1",
  "rules": [{"id": "r", "group": "g", "inputs": ["tail"], "modifier": "press",
     "when": {"op": "const"}, "emit": {"kind": "discrete", "label": "x"}}]})";

// A dump of frames 33 ms apart; `nose` says on which frames the nose is seen.
std::string dump_json(const std::string& nose) {
  std::string s = "[";
  for (std::size_t f = 0; f < nose.size(); ++f) {
    s += f ? ",\n" : "";
    s += "[[";
    for (int j = 0; j < 26; ++j) {
      s += j ? "," : "";
      s += (j == 0 && nose[f] == '1') ? "[0.5, 0.25, 0, 0.9]" : "[0, 0, 0, 0]";
    }
    s += "], " + std::to_string(f) + ", " + std::to_string(f * 33'000'000ULL) + "]";
  }
  return s + "]";
}

// `shape` with each '#' standing for one or more digits.
bool has_shape(const std::string& text, const std::string& shape) {
  std::size_t t = 0;
  for (char c : shape) {
    if (c != '#') {
      if (t >= text.size() || text[t] != c) return false;
      ++t;
      continue;
    }
    const std::size_t start = t;
    while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
    if (t == start) return false;
  }
  return t == text.size();
}

class PerceptionCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zv-perception-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& content) {
    const auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  template <class F>
  int call(F&& f, bool json = false) {
    out_.str("");
    err_.str("");
    return f(json, out_, err_);
  }

  fs::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

#define CALL(fn, args, ...) call([&](bool j, std::ostream& o, std::ostream& e) { return fn(args, j, o, e); } __VA_OPT__(,) __VA_ARGS__)

TEST_F(PerceptionCommandTest, PipelineCommandsOnlyAnnounce) {
  EXPECT_EQ(CALL(run_pipeline, perception::Run{}), 0);
  EXPECT_EQ(out_.str(),
            cyan("Starting perception pipeline: input=cam://0 classifier=v1 output=vhid:keyboard+mouse fps=30") +
                yellow("Perception pipeline requires ONNX Runtime and camera backends (not yet integrated).") +
                dim("Pipeline framework is ready. Use 'zentravoke perception benchmark' to test with mock data."));
  EXPECT_EQ(err_.str(), "");

  EXPECT_EQ(CALL(stats, Stats{"s1"}), 0);
  EXPECT_EQ(out_.str(), cyan("Stats for session: s1") + yellow("No active perception sessions."));
  EXPECT_EQ(CALL(stats, Stats{}), 0);
  EXPECT_EQ(out_.str(), cyan("Stats for all sessions") + yellow("No active perception sessions."));

  EXPECT_EQ(CALL(benchmark, Benchmark{}), 0);
  EXPECT_EQ(out_.str(),
            cyan("Running perception benchmark: classifier=v1 iters=500") +
                yellow("Benchmark requires ONNX model files (not yet integrated).") +
                dim("Pipeline orchestrator and 1€ filter are ready for benchmarking once models are available."));

  EXPECT_EQ(CALL(run_pipeline, perception::Run{}, true), 0);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(PerceptionCommandTest, PackManagementFindsNothing) {
  EXPECT_EQ(CALL(rules_list, RulesList{}), 0);
  EXPECT_EQ(out_.str(), cyan("Available rule packs:") +
                            dim("  (none loaded — ZVCLS DSL IR schema is defined, awaiting rule packs)"));
  EXPECT_EQ(CALL(rules_show, RulesShow{"x"}), 1);
  EXPECT_EQ(out_.str(), cyan("Rule pack: x") + yellow("Rule pack not found."));
  EXPECT_EQ(CALL(rules_pack_list, RulesPackList{}), 0);
  EXPECT_EQ(out_.str(), cyan("Installed rule packs:") + dim("  (none installed)"));
  // Nothing can be installed yet: saying so is not success.
  EXPECT_EQ(CALL(rules_pack_install, RulesPackInstall{"x"}), 1);
  EXPECT_EQ(out_.str(), cyan("Installing rule pack: x"));
  EXPECT_EQ(err_.str(), red("Rule pack installation is not available in this build (it requires zv-assets integration)."));
  EXPECT_EQ(CALL(rules_pack_remove, RulesPackRemove{"x"}), 1);
  EXPECT_EQ(out_.str(), cyan("Removing rule pack: x") + yellow("No rule pack found with that name."));
}

TEST_F(PerceptionCommandTest, LintReportsFindingsAndLoadFailures) {
  const auto good = file("good.ir.json", valid_pack);
  EXPECT_EQ(CALL(rules_lint, RulesLint{good}), 0);
  EXPECT_EQ(out_.str(), cyan("Linting DSL IR file: " + good) + green("Valid: 2 rules in pack 'demo'"));
  EXPECT_EQ(CALL(rules_lint, RulesLint{good}, true), 0);
  EXPECT_EQ(out_.str() + err_.str(), "");

  // Repeated ids are allowed (each rule keeps its own state) but worth a warning.
  const auto dup = file("dup.ir.json", other_pack);
  EXPECT_EQ(CALL(rules_lint, RulesLint{dup}, true), 0);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "\x1b[33m!\x1b[39m duplicate rule id 'alpha'\n");

  const auto bad = file("bad.ir.json", invalid_pack);
  EXPECT_EQ(CALL(rules_lint, RulesLint{bad}, true), 3);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), red("schema_version must be >= 1") + red("rule 'r': unknown joint 'tail'"));

  struct C {
    const char* why;
    std::string path;
    std::string err;
  };
  const C cases[] = {
      {"missing file", path("nope.json"), red("Cannot read file: No such file or directory (os error 2)")},
      {"not UTF-8", file("latin1.json", "{\"rule_pack_id\": \"caf\xE9\"}"),
       red("Cannot read file: stream did not contain valid UTF-8")},
      {"a folder", dir_.string(), red("Cannot read file: Is a directory (os error 21)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(CALL(rules_lint, RulesLint{c.path}), 3);
    EXPECT_EQ(err_.str(), c.err);
  }
  // A huge file ends with an error instead of exhausting memory; a device without end is no file.
  const std::string huge = file("huge.json", "");
  std::filesystem::resize_file(huge, (std::uintmax_t{16} << 20) + 1);
  EXPECT_EQ(CALL(rules_lint, RulesLint{huge}), 3);
  EXPECT_EQ(err_.str(), red("Cannot read file: the file is larger than 16 MiB"));
  EXPECT_EQ(CALL(rules_lint, RulesLint{"/dev/zero"}), 3);
  EXPECT_EQ(err_.str(), red("Cannot read file: a character device, not a regular file"));
  EXPECT_EQ(CALL(rules_lint, RulesLint{file("empty.json", "")}), 3);
  EXPECT_EQ(err_.str(), red("Parse error: EOF while parsing a value at line 1 column 0"));
  EXPECT_EQ(CALL(rules_lint, RulesLint{file("nomod.json", R"({"schema_version": 1})")}), 3);
  EXPECT_TRUE(err_.str().starts_with("\x1b[31mParse error: missing field `rule_pack_id` at line ")) << err_.str();
}

// Ids come from the file: no escape sequence of theirs reaches the terminal.
TEST_F(PerceptionCommandTest, IdsFromTheFileArePrintedEscaped) {
  std::string pack = other_pack;
  pack.replace(pack.find("\"other\""), 7, "\"o\\u001b]0;x\\u0007\"");
  pack.replace(pack.find("\"zed\""), 5, "\"z\\r\\u001b[2J\"");
  const auto odd = file("odd.ir.json", pack);
  EXPECT_EQ(CALL(rules_lint, RulesLint{odd}), 0);
  EXPECT_EQ(out_.str(), cyan("Linting DSL IR file: " + odd) + green("Valid: 4 rules in pack 'o\\u{1b}]0;x\\u{7}'"));
  const auto good = file("good.ir.json", valid_pack);
  EXPECT_EQ(CALL(rules_diff, (RulesDiff{good, odd})), 0);
  EXPECT_NE(out_.str().find(green("  + z\\u{d}\\u{1b}[2J")), std::string::npos) << out_.str();
  EXPECT_EQ((out_.str() + err_.str()).find("\x1b[2J"), std::string::npos);
}

TEST_F(PerceptionCommandTest, CompileReplacesTheOutputWhole) {
  // A second name of the old file shows whether it was rewritten in place or replaced.
  const auto good = file("good.ir.json", valid_pack);
  const auto target = file("out.ir.json", "old");
  fs::create_hard_link(target, path("old-link"));
  EXPECT_EQ(CALL(rules_compile, (RulesCompile{good, target})), 0);
  std::ifstream old(path("old-link"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), load_rule_pack(good, err_)->serialize(true));
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_FALSE(e.path().filename().string().starts_with(".out.ir.json")) << "no temporary left: " << e.path();
}

TEST_F(PerceptionCommandTest, CompileWritesTheCanonicalText) {
  const auto good = file("good.ir.json", valid_pack);
  auto pack = load_rule_pack(good, err_);
  ASSERT_TRUE(pack.has_value());
  const std::string text = pack->serialize(true);

  EXPECT_EQ(CALL(rules_compile, RulesCompile{good}), 0);
  EXPECT_EQ(out_.str(), cyan("Compiling DSL file: " + good) + text + "\n");
  EXPECT_EQ(CALL(rules_compile, RulesCompile{good}, true), 0);
  EXPECT_EQ(out_.str(), text + "\n");

  const auto target = path("out.ir.json");
  EXPECT_EQ(CALL(rules_compile, (RulesCompile{good, target})), 0);
  EXPECT_EQ(out_.str(), cyan("Compiling DSL file: " + good) + green("Compiled IR written to " + target));
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);

  const auto bad = file("bad.ir.json", invalid_pack);
  const auto not_written = path("never.ir.json");
  EXPECT_EQ(CALL(rules_compile, (RulesCompile{bad, not_written})), 3);
  EXPECT_FALSE(fs::exists(not_written));

  EXPECT_EQ(CALL(rules_compile, (RulesCompile{good, path("no/such/dir/out.json")})), 3);
  EXPECT_EQ(err_.str(), red("Write failed: No such file or directory (os error 2)"));
}

TEST_F(PerceptionCommandTest, TestReplaysThePoseDump) {
  const auto good = file("good.ir.json", valid_pack);
  // Click fires at each activation (frames 0 and 3); continuous on every seen frame.
  const auto dump = file("dump.json", dump_json("11011"));
  EXPECT_EQ(CALL(rules_test, (RulesTest{good, dump})), 0);
  EXPECT_EQ(out_.str(), cyan("Testing DSL rules: file=" + good + " pose_dump=" + dump) +
                            green("Evaluated 5 frames, 6 total label emissions"));

  EXPECT_EQ(CALL(rules_test, (RulesTest{good, file("empty.json", "[]")})), 0);
  EXPECT_TRUE(out_.str().ends_with(green("Evaluated 0 frames, 0 total label emissions")));

  EXPECT_EQ(CALL(rules_test, (RulesTest{good, path("missing.json")})), 3);
  EXPECT_EQ(out_.str(), cyan("Testing DSL rules: file=" + good + " pose_dump=" + path("missing.json")));
  EXPECT_EQ(err_.str(), red("Cannot read pose dump: No such file or directory (os error 2)"));

  // The pack is loaded first, so its failure is the one reported.
  EXPECT_EQ(CALL(rules_test, (RulesTest{path("nopack.json"), path("missing.json")})), 3);
  EXPECT_EQ(err_.str(), red("Cannot read file: No such file or directory (os error 2)"));

  EXPECT_EQ(CALL(rules_test, (RulesTest{good, file("bad_dump.json", "[[[], 1, 2]]")})), 3);
  EXPECT_TRUE(err_.str().starts_with("\x1b[31mParse pose dump: invalid length 0, expected an array of length 26 at line"))
      << err_.str();
}

TEST_F(PerceptionCommandTest, GoldenComparisonDoesNotPretendToPass) {
  const auto good = file("good.ir.json", valid_pack);
  const auto dump = file("dump.json", dump_json("1"));
  EXPECT_EQ(CALL(rules_test, (RulesTest{good, dump, "golden.json"})), 1);
  EXPECT_TRUE(out_.str().ends_with(green("Evaluated 1 frames, 2 total label emissions")));
  EXPECT_EQ(err_.str(), red("Golden comparison with golden.json is not supported"));
}

TEST_F(PerceptionCommandTest, TraceAnnouncesAndLoads) {
  const auto good = file("good.ir.json", valid_pack);
  EXPECT_EQ(CALL(rules_trace, (RulesTrace{good, "cam://1", true})), 0);
  EXPECT_EQ(out_.str(), cyan("Tracing DSL rules: file=" + good) + dim("Input source: cam://1") +
                            dim("Follow mode enabled") + green("Loaded 2 rules from pack 'demo'") +
                            yellow("Real-time tracing requires a live pose source (not yet integrated)."));
  EXPECT_EQ(CALL(rules_trace, (RulesTrace{path("nope.json")})), 3);
  EXPECT_EQ(out_.str(), cyan("Tracing DSL rules: file=" + path("nope.json")));
}

TEST_F(PerceptionCommandTest, BenchReportsThroughputAndRefusesZeroIterations) {
  const auto good = file("good.ir.json", valid_pack);
  EXPECT_EQ(CALL(rules_bench, (RulesBench{good, 1})), 0);
  const std::string o = out_.str();
  EXPECT_TRUE(o.starts_with(cyan("Benchmarking DSL rules: file=" + good + " iters=1"))) << o;
  const std::string line = o.substr(o.find("\x1b[32m"));
  EXPECT_TRUE(has_shape(line, green("1 iterations in #.#ms (#.#µs/iter, # fps capacity)"))) << o;

  EXPECT_EQ(CALL(rules_bench, (RulesBench{good, 0})), 2);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), red("--iters must be at least 1"));
}

TEST_F(PerceptionCommandTest, DiffComparesRuleIds) {
  const auto a = file("a.json", valid_pack);
  const auto b = file("b.json", other_pack);
  EXPECT_EQ(CALL(rules_diff, (RulesDiff{a, a})), 0);
  EXPECT_EQ(out_.str(), cyan("Diffing DSL rules: " + a + " vs " + a) + cyan("Common: 2, Added: 0, Removed: 0"));
  EXPECT_EQ(err_.str(), "");

  EXPECT_EQ(CALL(rules_diff, (RulesDiff{a, b})), 0);
  EXPECT_EQ(out_.str(), cyan("Diffing DSL rules: " + a + " vs " + b) + cyan("Common: 1, Added: 2, Removed: 1") +
                            green("  + alpha") + green("  + zed"));
  EXPECT_EQ(err_.str(), red("  - nod"));

  EXPECT_EQ(CALL(rules_diff, (RulesDiff{a, path("none.json")})), 3);
}

}  // namespace commands_test
}  // namespace zv::cli::commands::perception
