#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <zv/args/parse.hpp>
#include <zv/cli/program.hpp>

namespace help_walk_test {

using zv::args::Command;

// Runs `--help` and `-h` on every command below `root` and counts the commands.
int walk(const Command& root, const Command& node, std::vector<std::string>& path) {
  int seen = 1;
  for (const char* flag : {"--help", "-h"}) {
    std::vector<std::string> argv{"zentravoke"};
    argv.insert(argv.end(), path.begin(), path.end());
    argv.emplace_back(flag);
    SCOPED_TRACE(::testing::PrintToString(argv));
    auto m = zv::args::parse(root, argv);
    if (m) {
      ADD_FAILURE() << "parsed instead of printing help";
      continue;
    }
    EXPECT_EQ(m.error().exit_code(), 0);
    EXPECT_FALSE(m.error().use_stderr());
    std::string usage = "Usage: zentravoke";
    for (const auto& w : path) usage += " " + w;
    EXPECT_NE(m.error().text.find(usage), std::string::npos) << m.error().text;
  }
  for (const Command& c : node.d().subcommands) {
    path.push_back(c.d().name);
    seen += walk(root, c, path);
    path.pop_back();
  }
  return seen;
}

int walk(const Command& root) {
  std::vector<std::string> path;
  return walk(root, root, path);
}

Command under_root(Command family) {
  return Command("zentravoke").subcommand_required(true).subcommand(std::move(family));
}
// A family of the program's table with its own texts and every row below it.
Command family_tree(std::string_view word) {
  return under_root(zv::cli::app::family_command(*zv::cli::app::find_family(zv::cli::families(), word)));
}

TEST(HelpWalk, EveryCommandOfTheProgram) {
  EXPECT_GT(walk(zv::cli::root_command()), 24);
}

TEST(HelpWalk, EveryCommandOfTheDeviceCloudAndBleTrees) {
  // `ble`, its 23 words and the commands below them.
  EXPECT_GT(walk(family_tree("ble")), 1 + 23 + 50);
  for (std::string_view word : {"actionset", "my-games", "community", "oa", "joycon", "ondrel"})
    walk(family_tree(word));
}

}  // namespace help_walk_test
