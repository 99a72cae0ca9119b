#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <zv/args/parse.hpp>
#include <zv/cli/grammar/ble/ble_tree.hpp>
#include <zv/cli/grammar/cloud/actionset_tree.hpp>
#include <zv/cli/grammar/cloud/community_tree.hpp>
#include <zv/cli/grammar/cloud/oa_tree.hpp>
#include <zv/cli/grammar/device/gen2_third_tree.hpp>
#include <zv/cli/grammar/device/ondrel_tree.hpp>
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
Command needs_sub(Command c) { return std::move(c).subcommand_required(true).arg_required_else_help(true); }

TEST(HelpWalk, EveryCommandOfTheProgram) {
  EXPECT_GT(walk(zv::cli::root_command()), 24);
}

TEST(HelpWalk, EveryCommandOfTheDeviceCloudAndBleTrees) {
  namespace c = zv::cli::commands;
  // `ble`, its 23 words and the commands below them.
  EXPECT_GT(walk(under_root(c::ble::build_ble_tree(Command("ble")))), 1 + 23 + 50);
  walk(under_root(needs_sub(c::actionset::build_actionset_subcommands(Command("actionset")))));
  walk(under_root(needs_sub(c::my_games::build_my_games_subcommands(Command("my-games")))));
  walk(under_root(needs_sub(c::community::build_community_subcommands(Command("community")))));
  walk(under_root(c::oa::build_oa_tree(Command("oa"))));
  walk(under_root(needs_sub(c::ondrel::add_ondrel_subcommands(Command("ondrel")))));
  walk(under_root(needs_sub(c::joycon::third::add_gen2_third_tree(Command("gen2-3rd")))));
}

}  // namespace help_walk_test
