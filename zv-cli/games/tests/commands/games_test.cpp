#include <zv/cli/games/family.hpp>

#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/game_skills/family.hpp>

#include <zv/cli/testing/cloud_fixture.hpp>

namespace zv::cli::commands {
namespace games_test {

using namespace zv::cli::commands::testing;
using zv::testkit::Origin;
using zv::testkit::StubReply;

constexpr const char* secret_token = "tok-SECRET-0123";

class GamesTest : public CloudCommandTest {
 protected:
  Output info(std::int64_t id, bool json = false) {
    return run([&, id]() -> asio::awaitable<int> {
      auto s = load();
      const zv::cli::app::output::Sink sink(json);
      co_return co_await games::run_info(s, id, sink);
    });
  }
  Output hot(std::uint32_t size, bool json = false) {
    return run([&, size]() -> asio::awaitable<int> {
      auto s = load();
      const zv::cli::app::output::Sink sink(json);
      co_return co_await games::run_hot(s, size, sink);
    });
  }
  Output skills(game_skills::List args, bool json = false) {
    return run([&, args]() -> asio::awaitable<int> {
      auto s = load();
      const zv::cli::app::output::Sink sink(json);
      co_return co_await game_skills::run_list(s, args, sink);
    });
  }
};

std::string hot_list(int n) {
  nlohmann::json arr = nlohmann::json::array();
  for (int i = 1; i <= n; ++i) {
    arr.push_back({{"hot_id", 100 + i}, {"game_id", i}, {"name", "G" + std::to_string(i)},
                   {"chinese_name", nullptr}, {"category", "rpg"}, {"collect_count", 7}});
  }
  return arr.dump();
}

TEST_F(GamesTest, InfoChecksIdBeforeLogin) {
  auto out = info(0);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err, red("game_id must be a positive number."));
  out = info(5);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err, red("Not logged in. Run: zentravoke login"));
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(GamesTest, InfoTextAndJson) {
  log_in(secret_token, "8613800000000");
  stub.on_api("/game-info", R"({"id":42,"name":"Zelda","translations":null,"extra":1})");
  auto out = info(42);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, cyan("Game: Zelda") + dim("ID:      42") + dim("Chinese: -"));
  EXPECT_EQ(stub.requests_to(Origin::api, "/game-info").at(0).body, R"({"token":"tok-SECRET-0123","gameID":42})");
  out = info(42, true);
  EXPECT_EQ(out.out, "{\n  \"id\": 42,\n  \"name\": \"Zelda\"\n}\n");
  EXPECT_EQ(out.out.find(secret_token), std::string::npos);
}

// A server could retitle the window, clear the screen or fake a row: its texts reach the
// terminal with their control characters escaped, and only our own colours stay.
TEST_F(GamesTest, ServerTextCannotDriveTheTerminal) {
  log_in(secret_token, "8613800000000");
  stub.on_api("/game-info", R"({"id":42,"name":"Z\u001b]0;owned\u0007","chineseName":"\u001b[2J"})");
  auto out = info(42);
  EXPECT_EQ(out.out, cyan("Game: Z\\u{1b}]0;owned\\u{7}") + dim("ID:      42") + dim("Chinese: \\u{1b}[2J"));
  stub.on_api("/hot-games/list", R"([{"hot_id":1,"game_id":1,"name":"A\r\n| 9 | fake |","chinese_name":null,"category":"rpg","collect_count":0}])");
  out = hot(5);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_NE(out.out.find("A\\u{d}\\u{a}| 9 | fake |"), std::string::npos) << out.out;
  EXPECT_EQ(out.out.find('\r'), std::string::npos);
}

TEST_F(GamesTest, HotCutsToSizeInBothForms) {
  log_in(secret_token, "8613800000000");
  stub.on_api("/hot-games/list", hot_list(35));
  auto out = hot(20);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_NE(out.out.find("| 20 "), std::string::npos);
  EXPECT_EQ(out.out.find("| 21 "), std::string::npos);
  EXPECT_NE(out.out.find(dim("20 hot game(s)")), std::string::npos);
  EXPECT_EQ(stub.requests_to(Origin::api, "/hot-games/list").at(0).body, R"({"token":"tok-SECRET-0123"})");
  out = hot(100, true);
  EXPECT_EQ(nlohmann::json::parse(out.out).size(), 35u);
  out = hot(3, true);
  EXPECT_EQ(nlohmann::json::parse(out.out).size(), 3u);
}

TEST(HotGameRows, PlaceholdersForAbsentMembers) {
  zv::api::endpoints::games::HotGame g;
  g.game_id = 9;
  g.name = "N";
  g.chinese_name = "";
  g.collect_count = 0;
  auto rows = games::hot_game_rows({g});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (zv::cli::app::output::Row{"9", "N", "", "-", "-", "0"}));
}

TEST_F(GamesTest, FailureMessagesPerStatus) {
  log_in(secret_token, "8613800000000");
  struct Case { const char* why; StubReply reply; std::string err; };
  const Case cases[] = {
      {"401 expired session", {.status = 401, .body = "no"},
       red("Session expired. Please login again with 'zentravoke login'.")},
      {"404 own words", {.status = 404, .body = "gone"}, red("Resource not found.")},
      {"other status with body", {.status = 503, .body = "down"}, red("API error (503): down")},
      {"empty body leaves nothing after the colon", {.status = 500, .body = ""}, red("API error (500): ")},
      {"escape sequences of the server stripped", {.status = 500, .body = "a\x1b[2Jb"}, red("API error (500): ab")},
      {"undecodable 2xx", {.status = 200, .body = "[1,"}, red("Network error: error decoding response body")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    stub.on(Origin::api, "/game-info", c.reply);
    auto out = info(1, true);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.err, c.err);
    EXPECT_EQ(out.out, "");
  }
}

TEST_F(GamesTest, RefusedConnectionIsNetworkError) {
  log_in(secret_token, "8613800000000");
  ScopedVar dead{"ZENTRAVOKE_API_URL", "http://127.0.0.1:1"};
  auto out = info(1);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err.rfind("\x1b[31mNetwork error: error sending request", 0), 0u) << out.err;
  EXPECT_EQ(out.err.find(secret_token), std::string::npos);
}

TEST_F(GamesTest, SkillListArgumentChecksComeFirst) {
  auto out = skills({.game_id = 0, .device_type = 9});
  EXPECT_EQ(out.err, red("game-id must be a positive number."));
  out = skills({.game_id = 5, .device_type = 4});
  EXPECT_EQ(out.err, red("device-type must be 1=KBM, 2=NSPro, or 3=Xbox360."));
  EXPECT_EQ(out.status, 1);
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(GamesTest, SkillListTextJsonAndQuota) {
  log_in(secret_token, "8613800000000");
  stub.on_api("/game-skills/list",
              R"({"game_id":5,"device_type":7,"requested_locale":"en","fallback_locale":"en","supported_locales":[],
                 "quota":{"limit":5,"used":3},
                 "items":[{"skill_id":1,"skill_key":"jump","name":"","default_name":"Jump","category":"",
                           "category_label":"","operation_id":2,"device_type":2,"operation_kind":"tap",
                           "payload_schema_version":1,"operation_payload":null}]})");
  auto out = skills({.game_id = 5, .device_type = 2, .locale = "en", .keyword = " ", .category = std::nullopt});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_NE(out.out.find("| 1  | jump | Jump |          | tap  | -       |"), std::string::npos) << out.out;
  EXPECT_NE(out.out.find("1 skill mapping(s) for game 5 / Unknown\n"), std::string::npos);
  EXPECT_NE(out.out.find("Daily public query quota: 3/5 game(s) used, - remaining\n"), std::string::npos);
  EXPECT_EQ(stub.requests_to(Origin::api, "/game-skills/list").at(0).body,
            R"({"device_type":2,"game_id":5,"locale":"en","token":"tok-SECRET-0123"})");
  out = skills({.game_id = 5, .device_type = 2}, true);
  auto j = nlohmann::json::parse(out.out);
  EXPECT_EQ(j["game_id"], 5);
  EXPECT_EQ(out.out.find("skill mapping"), std::string::npos);
}

TEST_F(GamesTest, SkillListEmptyAndRateLimited) {
  log_in(secret_token, "8613800000000");
  stub.script(Origin::api, "/game-skills/list",
              {StubReply{.body = R"({"game_id":5,"device_type":0,"requested_locale":"","fallback_locale":"",
                                    "supported_locales":[],"items":[]})"},
               StubReply{.status = 429, .body = ""}, StubReply{.status = 429, .body = "come back tomorrow"}});
  auto out = skills({.game_id = 5, .device_type = 1});
  EXPECT_EQ(out.out, dim("(no results)") + "0 skill mapping(s) for game 5 / None\n");
  out = skills({.game_id = 5, .device_type = 1});
  EXPECT_EQ(out.err, red("Daily public game-skill query limit reached."));
  EXPECT_EQ(out.out, "");
  out = skills({.game_id = 5, .device_type = 1});
  EXPECT_EQ(out.err, red("Daily public game-skill query limit reached."));
  EXPECT_EQ(out.out, dim("come back tomorrow"));
  EXPECT_EQ(out.status, 1);
}

}  // namespace games_test
}  // namespace zv::cli::commands
