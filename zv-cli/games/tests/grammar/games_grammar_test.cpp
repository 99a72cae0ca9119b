#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include <zv/cli/game_skills/grammar.hpp>
#include <zv/cli/games/grammar.hpp>
#include <zv/cli/testing/root_line.hpp>

namespace games_grammar_test {

namespace cmd = zv::cli::commands;
using zv::cli::testing::chosen;
using zv::cli::testing::expect_refused;
using zv::cli::testing::rec;
using Refusal = zv::cli::testing::LineRefusal;

TEST(GamesAndSkills, Records) {
  EXPECT_EQ(rec<cmd::games::read_hot>({"games", "hot"}).size, 20u);
  EXPECT_EQ(rec<cmd::games::read_hot>({"games", "hot", "--size", "1"}).size, 1u);
  EXPECT_EQ(rec<cmd::games::read_hot>({"games", "hot", "--size=+100"}).size, 100u);
  EXPECT_EQ(rec<cmd::games::read_game_id>({"games", "info", "9223372036854775807"}).game_id,
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(rec<cmd::games::read_game_id>({"games", "info", "--", "-5"}).game_id, -5);
  EXPECT_EQ(rec<cmd::games::read_game_id>({"games", "videos", "+7"}).game_id, 7);
  EXPECT_EQ(chosen({"games", "videos", "+7"}), "games videos");
  EXPECT_EQ(rec<cmd::games::read_keyword>({"games", "search", ""}).keyword, "");
  EXPECT_EQ(rec<cmd::games::read_keyword>({"games", "shared-search", "two words"}).keyword, "two words");
  EXPECT_EQ(chosen({"games", "shared-search", "two words"}), "games shared-search");

  auto l = rec<cmd::game_skills::read_list>({"game-skills", "list", "--game-id", "5", "--device-type", "4"});
  EXPECT_EQ(l.game_id, 5);
  EXPECT_EQ(l.device_type, 4);
  EXPECT_FALSE(l.locale);
  EXPECT_FALSE(l.keyword);
  EXPECT_FALSE(l.category);
  l = rec<cmd::game_skills::read_list>({"game-skills", "list", "--device-type", "1", "--game-id", "2", "--locale",
                                        "zh-CN", "--keyword", "jump", "--category", "c"});
  EXPECT_EQ(l.locale, "zh-CN");
  EXPECT_EQ(l.keyword, "jump");
  EXPECT_EQ(l.category, "c");

  const Refusal refused[] = {
      {"size 0", {"games", "hot", "--size", "0"}, "0 is not in 1..=100"},
      {"size 101", {"games", "hot", "--size", "101"}, "101 is not in 1..=100"},
      {"size -1 as a word", {"games", "hot", "--size", "-1"}, "a value is required for '--size <SIZE>'"},
      {"game id not a number", {"games", "info", "abc"}, "invalid digit found in string"},
      {"negative id as a word", {"games", "info", "-5"}, "unexpected argument '-5'"},
      {"game id one past i64", {"games", "info", "9223372036854775808"}, "number too large to fit in target type"},
      {"device type missing", {"game-skills", "list", "--game-id", "5"}, "--device-type <DEVICE_TYPE>"},
      {"device type beyond i32",
       {"game-skills", "list", "--game-id", "5", "--device-type", "2147483648"},
       "2147483648 is not in -2147483648..=2147483647"},
      {"keyword missing", {"games", "search"}, "<KEYWORD>"},
      {"two keywords", {"games", "search", "two", "words"}, "unexpected argument 'words'"},
      {"size given twice", {"games", "hot", "--size", "1", "--size", "2"}, "cannot be used multiple times"},
  };
  for (const auto& c : refused) expect_refused(c);
}

}  // namespace games_grammar_test
