#include <zv/api/api_server_profiles.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/api/client.hpp>
#include <zv/api/endpoints/oa.hpp>
#include <zv/core/json.hpp>
#include <zv/testkit/cloud_stub.hpp>

#include "run_awaitable.hpp"

namespace zv::api::environment {
namespace api_server_profiles_test {

TEST(CurrentEnvironment, StoredSettingDecides) {
  EXPECT_EQ(current_environment(std::nullopt), (CurrentEnvironment{ApiEnvironment::ChinaProd, std::nullopt}));
  EXPECT_EQ(current_environment("TEST"), (CurrentEnvironment{ApiEnvironment::ChinaTest, std::nullopt}));
  EXPECT_EQ(current_environment("  mars "), (CurrentEnvironment{ApiEnvironment::ChinaProd, "  mars "}));
}

TEST(ApiServerProfiles, ListAndShowObjects) {
  const std::array<std::string, 3> urls{"https://a", "https://b", "https://c"};
  EXPECT_EQ(zv::core::json::write(api_server_list_value(current_environment(std::nullopt), urls)),
            R"({"current":"china-prod","invalid_config":null,"servers":[)"
            R"({"base_url":"https://a","current":false,"key":"china-test","label":"China Test"},)"
            R"({"base_url":"https://b","current":true,"key":"china-prod","label":"China Production"},)"
            R"({"base_url":"https://c","current":false,"key":"global","label":"Global"}]})");
  EXPECT_EQ(zv::core::json::write(api_server_show_value(current_environment("mars"), "https://b")),
            R"({"base_url":"https://b","invalid_config":"mars","key":"china-prod","label":"China Production"})");
  EXPECT_EQ(zv::core::json::write(server_profile_value(ApiEnvironment::Global, "https://c")),
            R"({"base_url":"https://c","key":"global","label":"Global"})");
}

TEST(OaHotGames, ListSendsTheTokenObjectAndReadsTheModeratorForm) {
  testkit::CloudStub stub;
  stub.on_api("/oa-list-hot-games",
              R"([{"hot_id":1,"game_id":2,"name":"G","cover_backup_url":"b","is_visible":1,"genres":["x"]}])");
  client::ApiClient api{stub.api_url()};
  auto list = test::run(api::endpoints::oa::list_hot_games(api, "t"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->at(0).cover_backup_url, "b");
  EXPECT_EQ(*list->at(0).is_visible, 1);
  EXPECT_EQ(stub.requests_to(testkit::Origin::api, "/oa-list-hot-games").at(0).body, R"({"token":"t"})");
  stub.on_api("/oa-list-hot-games", R"([{"game_id":2}])");
  EXPECT_EQ(test::run(api::endpoints::oa::list_hot_games(api, "t")),
            std::unexpected(client::ApiError::network("error decoding response body")));
}

}  // namespace api_server_profiles_test
}  // namespace zv::api::environment
