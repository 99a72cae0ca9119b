#include <stdexcept>

#include <gtest/gtest.h>

#include <zv/cli/actionset/grammar/cloud/actionset_tree.hpp>
#include <zv/cli/actionset/grammar/community.hpp>
#include <zv/cli/actionset/grammar/my_games.hpp>
#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/cli/ondrel/grammar/ondrel_jc2_tree.hpp>
#include <zv/cli/ondrel/grammar/ondrel_tree.hpp>
#include <zv/cli/joycon/grammar/device/gen2_third_tree.hpp>
#include <zv/cli/program.hpp>

#include <zv/cli/testing/row_record.hpp>

// The trees as the program's root grammar carries them.
namespace wired_test {

namespace cmd = zv::cli::commands;

zv::cli::ParseOutcome run(std::vector<std::string> words) {
  words.insert(words.begin(), "zentravoke");
  return zv::cli::parse_root(words);
}

template <auto Read>
zv::cli::testing::RecordOf<Read> row(const zv::cli::ParseOutcome& o) {
  return zv::cli::testing::row_record<Read>(o);
}

TEST(WiredTrees, EachFamilyReachesItsRecord) {
  auto b = run({"ble", "scan", "-t", "3"});
  EXPECT_EQ(row<cmd::ble::read_scan>(b).timeout, 3u);
  EXPECT_EQ(zv::cli::testing::words_of(zv::cli::testing::chosen_rows(b)), "ble scan");
  auto a = run({"as", "share", "42"});
  EXPECT_EQ(row<cmd::actionset::read_share>(a).id, "42");
  auto c = run({"c", "search", "hello"});
  EXPECT_EQ(row<cmd::actionset::community::read_keyword>(c).keyword, "hello");
  EXPECT_EQ(zv::cli::testing::words_of(zv::cli::testing::chosen_rows(c)), "community search");
  auto m = run({"my-games", "list"});
  EXPECT_EQ(row<cmd::actionset::my_games::read_list>(m).size, 20u);
  auto oa = run({"oa", "status"});
  EXPECT_EQ(zv::cli::testing::words_of(zv::cli::testing::chosen_rows(oa)), "oa status");
  auto on = run({"ondrel", "connect"});
  EXPECT_EQ(row<cmd::ondrel::read_connect>(on).transport, "usb");
  auto j = run({"joycon", "gen2-3rd", "list"});
  EXPECT_EQ(row<cmd::joycon::third::read_list>(j).timeout, 8u);

  // The oa help of the root shows the one-line description.
  auto h = run({"oa", "--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.text.find("OA admin tools for moderation and game library maintenance"), std::string::npos) << h.text;
}

TEST(WiredTrees, JsonAnywhereReachesTheRecord) {
  for (auto words : {std::vector<std::string>{"--json", "ondrel", "jc2", "status"},
                     std::vector<std::string>{"ondrel", "jc2", "status", "--json"}}) {
    SCOPED_TRACE(::testing::PrintToString(words));
    auto o = run(words);
    ASSERT_TRUE(o.family) << o.text;
    EXPECT_TRUE(o.json);
    EXPECT_EQ(zv::cli::testing::words_of(zv::cli::testing::chosen_rows(o)), "ondrel jc2 status");
    EXPECT_TRUE(row<cmd::ondrel::jc2::Link::read>(o).json);
  }
}

}  // namespace wired_test
