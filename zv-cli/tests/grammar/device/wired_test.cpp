#include <stdexcept>

#include <gtest/gtest.h>

#include <zv/cli/program.hpp>

#include "../family_record.hpp"

// The trees as the program's root grammar carries them.
namespace wired_test {

namespace cmd = zv::cli::commands;

zv::cli::ParseOutcome run(std::vector<std::string> words) {
  words.insert(words.begin(), "zentravoke");
  return zv::cli::parse_root(words);
}

template <class T>
T family(const zv::cli::ParseOutcome& o) {
  return zv::cli::testing::family_record<T>(o);
}

TEST(WiredTrees, EachFamilyReachesItsRecord) {
  auto b = run({"ble", "scan", "-t", "3"});
  EXPECT_EQ(std::get<cmd::ble::ScanArgs>(family<cmd::ble::BleArgs>(b).command).timeout, 3u);
  auto a = run({"as", "share", "42"});
  EXPECT_EQ(std::get<cmd::actionset::Share>(family<cmd::actionset::ActionsetArgs>(a).command).id, "42");
  auto c = run({"c", "search", "hello"});
  EXPECT_EQ(std::get<cmd::community::Search>(family<cmd::community::CommunityArgs>(c)).keyword, "hello");
  auto m = run({"my-games", "list"});
  EXPECT_EQ(std::get<cmd::my_games::List>(family<cmd::my_games::MyGamesArgs>(m)).size, 20u);
  auto oa = run({"oa", "status"});
  EXPECT_TRUE(std::holds_alternative<cmd::oa::Status>(family<cmd::oa::OaArgs>(oa).command));
  auto on = run({"ondrel", "connect"});
  EXPECT_EQ(std::get<cmd::ondrel::Connect>(family<cmd::ondrel::OndrelArgs>(on).command).transport, "usb");
  auto j = run({"joycon", "gen2-3rd", "list"});
  const auto joycon = family<cmd::joycon::JoyconArgs>(j);
  const auto& third = std::get<cmd::joycon::Gen2ThirdArgs>(joycon.command);
  EXPECT_EQ(std::get<cmd::joycon::third::Gen2ThirdListArgs>(third.command).timeout, 8u);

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
    const auto on = family<cmd::ondrel::OndrelArgs>(o);
    auto& jc = std::get<cmd::ondrel::Jc2>(on.command);
    EXPECT_TRUE(std::get<cmd::ondrel::jc2::Status>(jc.command).args.json);
  }
}

}  // namespace wired_test
