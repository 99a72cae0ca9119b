// The report forms: the coloured text lines with their streams and the exit status, and the
// JSON array; both come from the same reports and end with the same status.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/doctor/registry.hpp>

namespace zv::cli::commands::doctor::registry {
namespace report_test {

const std::string green = "\x1b[32m", yellow = "\x1b[33m", cyan = "\x1b[36m", red = "\x1b[31m", close = "\x1b[39m",
                  dim = "\x1b[2m", reset = "\x1b[0m";

struct Line {
  bool err;
  std::string text;
  bool operator==(const Line&) const = default;
};

std::vector<Line> lines(const TextReport& t) {
  std::vector<Line> out;
  for (const auto& l : t.lines) out.push_back({l.to_stderr, l.text});
  return out;
}

TEST(DoctorReport, TextLinesStreamsAndStatus) {
  struct Case {
    const char* why;
    std::vector<SectionReport> reports;
    std::vector<Line> expected;
    int status;
  };
  const std::vector<Case> cases{
      {"a section without checks warns, so the run ends with warnings",
       {{Section::bt, {CheckResult::warn("bt_not_implemented", "bt checks not yet implemented")}}},
       {{false, cyan + "── bt ──" + close},
        {false, yellow + "  ⚠ bt_not_implemented: bt checks not yet implemented" + close},
        {false, yellow + "Some checks have warnings." + close}},
       1},
      {"an error goes to stderr, its hint to stdout after an empty line, and errors outrank warnings",
       {{Section::env,
         {CheckResult::pass("config_dir", "ok"),
          CheckResult::fail("data_dir_writable", "no").with_hint("Check permissions on /x")}},
        {Section::ipc, {CheckResult::warn("daemon_socket", "gone")}}},
       {{false, cyan + "── env ──" + close},
        {false, green + "  ✓ config_dir: ok" + close},
        {true, red + "  ✗ data_dir_writable: no" + close},
        {false, dim + "\n    hint: Check permissions on /x" + reset},
        {false, cyan + "── ipc ──" + close},
        {false, yellow + "  ⚠ daemon_socket: gone" + close},
        {true, red + "Some checks failed." + close}},
       2},
      {"an Info failure is shown dimmed and still counts as all passed; a passed hint is not shown",
       {{Section::perms,
         {CheckResult{"note", false, CheckSeverity::info, "fyi", "never shown? no: shown"},
          CheckResult::pass("rpc_socket", "fine").with_hint("hidden")}}},
       {{false, cyan + "── perms ──" + close},
        {false, dim + "  ℹ note: fyi" + reset},
        {false, dim + "\n    hint: never shown? no: shown" + reset},
        {false, green + "  ✓ rpc_socket: fine" + close},
        {false, green + "All checks passed." + close}},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto t = text_report(c.reports);
    EXPECT_EQ(lines(t), c.expected);
    EXPECT_EQ(t.status, c.status);
  }
}

TEST(DoctorReport, JsonKeepsMemberOrderAndLeavesOutAbsentHints) {
  const std::vector<SectionReport> reports{
      {Section::assets,
       {CheckResult::pass("assets_dir", "there"),
        CheckResult::fail("asset_a_hash", "bad").with_hint("Re-download a or check for tampering")}}};
  auto text = json_report(reports);
  ASSERT_TRUE(text);
  const auto v = nlohmann::ordered_json::parse(*text);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]["section"], "assets");
  std::vector<std::string> keys;
  for (auto& [k, _] : v[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"section", "results"}));
  const auto& results = v[0]["results"];
  keys.clear();
  for (auto& [k, _] : results[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "passed", "severity", "message"})) << "no hint, no member";
  keys.clear();
  for (auto& [k, _] : results[1].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "passed", "severity", "message", "hint"}));
  EXPECT_EQ(results[1]["severity"], "error");
  EXPECT_EQ(results[1]["passed"], false);
}

TEST(DoctorReport, SectionNamesAreExact) {
  struct Case {
    const char* name;
    std::optional<Section> section;
    const char* error;
  };
  const std::vector<Case> cases{
      {"env", Section::env, ""},
      {"perception", Section::perception, ""},
      {"ipc", Section::ipc, ""},
      {"all", std::nullopt, "use Section::ALL instead"},
      {"ALL", std::nullopt, "unknown section: ALL"},
      {"Env", std::nullopt, "unknown section: Env"},
      {"foo", std::nullopt, "unknown section: foo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = section_from_name(c.name);
    if (c.section) {
      ASSERT_TRUE(s);
      EXPECT_EQ(*s, *c.section);
      EXPECT_EQ(section_name(*s), c.name);
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), c.error);
    }
  }
}

TEST(DoctorReport, WorstSeverityIgnoresPassedResults) {
  EXPECT_EQ(worst_severity({}), no_failure);
  EXPECT_EQ(worst_severity({CheckResult{"p", true, CheckSeverity::error, "m", {}}}), no_failure);
  EXPECT_EQ(worst_severity({CheckResult::warn("w", "m"), CheckResult::pass("p", "m")}), 1);
  EXPECT_EQ(worst_severity({CheckResult::fail("e", "m"), CheckResult::warn("w", "m")}), 2);
}

}  // namespace report_test
}  // namespace zv::cli::commands::doctor::registry
