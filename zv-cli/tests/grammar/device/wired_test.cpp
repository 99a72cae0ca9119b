#include <gtest/gtest.h>

#include <zv/cli/grammar/root.hpp>

// The trees as the program's root grammar carries them.
namespace {

namespace cmd = zv::cli::commands;

zv::cli::ParseOutcome run(std::vector<std::string> words) {
  words.insert(words.begin(), "zentravoke");
  return zv::cli::parse_root(words);
}

template <class T>
T parsed(std::vector<std::string> words) {
  auto o = run(std::move(words));
  if (!o.cli) {
    ADD_FAILURE() << o.text;
    return T{};
  }
  const T* t = std::get_if<T>(&o.cli->command);
  if (!t) {
    ADD_FAILURE() << "another command was selected";
    return T{};
  }
  return *t;
}

TEST(WiredTrees, EachFamilyReachesItsRecord) {
  auto b = parsed<cmd::ble::BleArgs>({"ble", "scan", "-t", "3"});
  EXPECT_EQ(std::get<cmd::ble::ScanArgs>(b.command).timeout, 3u);
  auto a = parsed<cmd::actionset::ActionsetArgs>({"as", "share", "42"});
  EXPECT_EQ(std::get<cmd::actionset::Share>(a.command).id, "42");
  auto c = parsed<cmd::community::CommunityArgs>({"c", "search", "hello"});
  EXPECT_EQ(std::get<cmd::community::Search>(c).keyword, "hello");
  auto m = parsed<cmd::my_games::MyGamesArgs>({"my-games", "list"});
  EXPECT_EQ(std::get<cmd::my_games::List>(m).size, 20u);
  auto oa = parsed<cmd::oa::OaArgs>({"oa", "status"});
  EXPECT_TRUE(std::holds_alternative<cmd::oa::Status>(oa.command));
  auto on = parsed<cmd::ondrel::OndrelArgs>({"ondrel", "connect"});
  EXPECT_EQ(std::get<cmd::ondrel::Connect>(on.command).transport, "usb");
  auto j = parsed<cmd::joycon::JoyconArgs>({"joycon", "gen2-3rd", "list"});
  auto third = std::get<cmd::joycon::Gen2ThirdArgs>(j.command);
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
    ASSERT_TRUE(o.cli) << o.text;
    EXPECT_TRUE(o.cli->json);
    auto& on = std::get<cmd::ondrel::OndrelArgs>(o.cli->command);
    auto& jc = std::get<cmd::ondrel::Jc2>(on.command);
    EXPECT_TRUE(std::get<cmd::ondrel::jc2::Status>(jc.command).args.json);
  }
}

}  // namespace
