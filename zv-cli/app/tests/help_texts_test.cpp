// Every command's `--help` and `-h`, and a few usage errors, against the texts the program
// printed before its commands were organised as a registry of families (data/help_texts.json,
// captured from the program itself by scripts/capture-help): no text, stream or status may
// change. Families and commands added since may only add lines (to a list of commands).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/cli/program.hpp>

namespace help_texts_test {

namespace {

struct Captured {
  std::vector<std::string> args;
  int status = 0;
  std::string out;
  std::string err;
};

std::vector<Captured> captured() {
  std::ifstream in(ZV_SOURCE_DIR "/zv-cli/app/tests/data/help_texts.json");
  const auto doc = nlohmann::json::parse(in);
  std::vector<Captured> all;
  for (const auto& e : doc) {
    all.push_back({e.at("args").get<std::vector<std::string>>(), e.at("status").get<int>(),
                   e.at("stdout").get<std::string>(), e.at("stderr").get<std::string>()});
  }
  return all;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Every line of `before` is in `now`, in the same order.
bool keeps_every_line(const std::string& before, const std::string& now) {
  const auto b = lines(before);
  const auto n = lines(now);
  std::size_t j = 0;
  for (const auto& line : b) {
    while (j < n.size() && n[j] != line) ++j;
    if (j == n.size()) return false;
    ++j;
  }
  return true;
}

std::string shown(const std::vector<std::string>& words) {
  std::string s = "zentravoke";
  for (const auto& w : words) s += " " + w;
  return s;
}

// The word paths of every command below `c` (`help` excluded: the parser adds it).
void paths_below(const zv::args::Command& c, std::vector<std::string>& path, std::set<std::string>& out) {
  out.insert(shown(path));
  for (const zv::args::Command& sub : c.d().subcommands) {
    path.push_back(sub.d().name);
    paths_below(sub, path, out);
    path.pop_back();
  }
}

TEST(HelpTexts, EveryTextAsBefore) {
  const auto all = captured();
  ASSERT_GT(all.size(), 600u);
  for (const Captured& c : all) {
    SCOPED_TRACE(shown(c.args));
    std::vector<std::string> argv{"zentravoke"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    zv::cli::ParseOutcome o = zv::cli::parse_root(argv);
    ASSERT_EQ(o.family, nullptr) << "parsed as a command to run";
    EXPECT_EQ(o.status, c.status);
    const std::string& before = o.to_stderr ? c.err : c.out;
    EXPECT_TRUE(keeps_every_line(before, o.text)) << "before:\n" << before << "now:\n" << o.text;
    EXPECT_EQ(o.to_stderr ? c.out : c.err, "");
  }
}

// Every command walked before is still defined.
TEST(HelpTexts, EveryCommandWalked) {
  std::set<std::string> walked;
  for (const Captured& c : captured()) {
    if (c.args.empty() || c.args.back() != "--help") continue;
    std::vector<std::string> path(c.args.begin(), c.args.end() - 1);
    walked.insert(shown(path));
  }
  std::set<std::string> defined;
  std::vector<std::string> path;
  paths_below(zv::cli::root_command(), path, defined);
  std::vector<std::string> lost;
  std::ranges::set_difference(walked, defined, std::back_inserter(lost));
  EXPECT_EQ(lost, std::vector<std::string>{});
}

}  // namespace

}  // namespace help_texts_test
