// Each endpoint against the cloud stub: the path, the exact body bytes, and a
// realistic answer read into its record.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/api/endpoints/actionset.hpp>
#include <zv/api/endpoints/auth.hpp>
#include <zv/api/endpoints/community.hpp>
#include <zv/api/endpoints/factory.hpp>
#include <zv/api/endpoints/game_skills.hpp>
#include <zv/api/endpoints/games.hpp>
#include <zv/api/endpoints/my_games.hpp>
#include <zv/api/endpoints/ondrel_binding.hpp>
#include <zv/testkit/cloud_stub.hpp>

#include "run_awaitable.hpp"

namespace zv::api::endpoints {
namespace endpoints_test {

using client::ApiClient;
using client::ApiError;
using testkit::CloudStub;
using testkit::Origin;
using testkit::StubReply;
using test::run;

const ApiError decode_error = ApiError::network("error decoding response body");

class Endpoints : public ::testing::Test {
 protected:
  CloudStub stub;
  ApiClient api{stub.api_url()};

  // The body of the one request sent to `path`.
  std::string sent(const std::string& path, Origin origin = Origin::api) {
    auto reqs = stub.requests_to(origin, path);
    if (reqs.size() != 1) return "<" + std::to_string(reqs.size()) + " requests>";
    return reqs[0].body;
  }
};

// ------------------------------------------------------------------ account

TEST_F(Endpoints, SendCodeSendsThePhoneNumberAndDropsAnyJsonAnswer) {
  for (const char* answer : {"{}", "[]", "\"sent\""}) {
    SCOPED_TRACE(answer);
    stub.clear_requests();
    stub.on_api("/send-code", answer);
    EXPECT_TRUE(run(auth::send_code(api, "+86 13800000000")));
    EXPECT_EQ(sent("/send-code"), R"({"phoneNumber":"+86 13800000000"})");
  }
  stub.on_api("/send-code", "");
  EXPECT_EQ(run(auth::send_code(api, "1")), std::unexpected(decode_error));
  stub.on(Origin::api, "/send-code", {.status = 429, .body = "slow down"});
  EXPECT_EQ(run(auth::send_code(api, "1")), std::unexpected(ApiError::status(429, "slow down")));
}

TEST_F(Endpoints, VerifyCodeSendsFixedRegionAndPlatform) {
  stub.on_api("/verify-code", R"({"token":"tok-1","username":"","extra":{"x":[1]}})");
  auto r = run(auth::verify_code(api, "13800000000", "0042"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (auth::VerifyCodeResponse{"tok-1", "", std::nullopt}));
  EXPECT_EQ(sent("/verify-code"),
            R"({"phoneNumber":"13800000000","verificationCode":"0042","region":"CN","platform":"cli"})");

  stub.on_api("/verify-code", R"({"token":"t","username":"neo","message":null})");
  EXPECT_EQ(run(auth::verify_code(api, "1", "2")), (auth::VerifyCodeResponse{"t", "neo", std::nullopt}));
  stub.on_api("/verify-code", R"({"token":"t","message":"ok"})");
  EXPECT_EQ(run(auth::verify_code(api, "1", "2")), std::unexpected(decode_error));
  stub.on(Origin::api, "/verify-code", {.status = 402, .body = "wrong code"});
  EXPECT_EQ(run(auth::verify_code(api, "1", "2")), std::unexpected(ApiError::status(402, "wrong code")));
}

TEST_F(Endpoints, UserNameRoleAndTokenRefresh) {
  stub.on_api("/change-username", R"({"success":true})");
  stub.on_api("/get-user-role", R"({"role":" admin "})");
  stub.on_api("/refresh-token", R"({"token":"fresh"})");
  EXPECT_TRUE(run(auth::change_username(api, "t", "n\u00e9o")));
  EXPECT_EQ(run(auth::get_user_role(api, "138", "t")), auth::UserRoleResponse{" admin "});
  EXPECT_EQ(run(auth::refresh_token(api, "old")), auth::RefreshTokenResponse{"fresh"});
  EXPECT_EQ(sent("/change-username"), "{\"token\":\"t\",\"newUsername\":\"n\u00e9o\"}");
  EXPECT_EQ(sent("/get-user-role"), R"({"phoneNumber":"138","token":"t"})");
  EXPECT_EQ(sent("/refresh-token"), R"({"token":"old"})");

  stub.on_api("/get-user-role", R"({"role":7})");
  EXPECT_EQ(run(auth::get_user_role(api, "138", "t")), std::unexpected(decode_error));
}

TEST_F(Endpoints, RegisterDeviceGoesToTheFactoryOrigin) {
  stub.on(Origin::factory, "/register-device", {.body = R"({"message":"exists","registered":false})"});
  ApiClient factory_client{stub.factory_url()};
  auto r = run(factory::register_device(factory_client, "138", "t", "0123456789abcdef"));
  EXPECT_EQ(r, (factory::RegisterDeviceResponse{"exists", false}));
  EXPECT_EQ(sent("/register-device", Origin::factory),
            R"({"phoneNumber":"138","token":"t","deviceID":"0123456789abcdef"})");
  EXPECT_EQ(stub.calls(Origin::api, "/register-device"), 0u);

  stub.on(Origin::factory, "/register-device", {.body = R"({"message":"x"})"});
  EXPECT_EQ(run(factory::register_device(factory_client, "1", "t", "d")), std::unexpected(decode_error));
}

// ------------------------------------------------------------------ catalogue

TEST_F(Endpoints, GameSearchesSendTheKeywordUntrimmed) {
  stub.on_api("/query-game", R"([{"id":1,"name":"Zelda","chineseName":"A","chinese_name":"B","is_visible":1},
                                 {"id":-2,"name":"Mario","genres":null}])");
  stub.on_api("/query-shared-game", "[]");
  auto games = run(games::query_game(api, "t", " zelda "));
  ASSERT_TRUE(games);
  ASSERT_EQ(games->size(), 2u);
  EXPECT_EQ(sent("/query-game"), R"({"token":"t","keyword":" zelda "})");
  EXPECT_EQ(*zv::core::json::to_text((*games)[0]), R"({"id":1,"name":"Zelda","chineseName":"A","chinese_name":"B"})");
  EXPECT_EQ(*zv::core::json::to_text((*games)[1]), R"({"id":-2,"name":"Mario"})");

  auto shared = run(games::query_shared_game(api, "t", "k"));
  ASSERT_TRUE(shared);
  EXPECT_TRUE(shared->empty());
  EXPECT_EQ(sent("/query-shared-game"), R"({"token":"t","keyword":"k"})");

  stub.on_api("/query-game", R"({"items":[]})");
  EXPECT_EQ(run(games::query_game(api, "t", "k")), std::unexpected(decode_error));
}

TEST_F(Endpoints, GameInfoAndVideos) {
  stub.on_api("/game-info", R"({"id":5,"name":"N","chinese_name":"ignored","translations":null})");
  auto info = run(games::get_game_info(api, "t", -3));
  ASSERT_TRUE(info);
  EXPECT_EQ(sent("/game-info"), R"({"token":"t","gameID":-3})");
  EXPECT_TRUE(info->translations.is_null());
  EXPECT_EQ(*zv::core::json::to_text(*info), R"({"id":5,"name":"N"})");

  stub.on_api("/game-info", R"([5,"N","CN",{"en":"N"}])");
  info = run(games::get_game_info(api, "t", 5));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->chineseName, "CN");
  EXPECT_EQ(info->translations["en"], "N");

  stub.on_api("/game-videos", R"([{"id":1,"game_id":5,"title":"T","cover":"c","video":"v","heat":9}])");
  auto videos = run(games::list_game_videos(api, "t", 5));
  ASSERT_TRUE(videos);
  EXPECT_EQ(videos->at(0), (games::GameVideo{1, 5, "T", "c", "v", 9}));
  EXPECT_EQ(sent("/game-videos"), R"({"token":"t","gameID":5})");
  stub.on_api("/game-videos", R"([{"id":1,"game_id":5,"title":"T","cover":"c","video":"v"}])");
  EXPECT_EQ(run(games::list_game_videos(api, "t", 5)), std::unexpected(decode_error));
}

TEST_F(Endpoints, HotGamesWriteAbsentMembersAsNull) {
  stub.on_api("/hot-games/list", R"([{"hot_id":1,"game_id":2,"name":"G","genres":null,"is_visible":true}])");
  auto hot = run(games::list_hot_games(api, "t"));
  ASSERT_TRUE(hot);
  EXPECT_EQ(sent("/hot-games/list"), R"({"token":"t"})");
  EXPECT_EQ(*zv::core::json::to_text(hot->at(0)),
            R"({"hot_id":1,"game_id":2,"name":"G","chinese_name":null,"cover":null,"category":null,)"
            R"("web_url":null,"download_url":null,"description":null,"default_config_id":null,)"
            R"("collect_count":null,"sort_order":null})");
}

TEST_F(Endpoints, IdsMustBeI64Numbers) {
  for (const char* id : {"\"1\"", "1.0", "9223372036854775808"}) {
    SCOPED_TRACE(id);
    stub.on_api("/query-game", std::string(R"([{"id":)") + id + R"(,"name":"x"}])");
    EXPECT_EQ(run(games::query_game(api, "t", "k")), std::unexpected(decode_error));
  }
}

// ------------------------------------------------------------------ game skills

TEST_F(Endpoints, GameSkillsBodyHasSortedKeysAndOnlyNonBlankFilters) {
  const std::string answer = R"({"game_id":7,"device_type":2,"requested_locale":"zh-CN","fallback_locale":"en"})";
  stub.on_api("/game-skills/list", answer);
  auto r = run(game_skills::list_game_skills(api, "t", 7, 2, " zh-CN ", "jump", "move"));
  ASSERT_TRUE(r);
  EXPECT_EQ(sent("/game-skills/list"),
            R"({"category":"move","device_type":2,"game_id":7,"keyword":"jump","locale":" zh-CN ","token":"t"})");
  EXPECT_FALSE(r->quota);
  EXPECT_TRUE(r->items.empty());
  EXPECT_TRUE(r->supported_locales.empty());

  struct Case {
    const char* why;
    std::optional<std::string> filter;
  };
  const Case blanks[] = {{"absent", std::nullopt}, {"empty", ""}, {"spaces", "   "},
                         {"ideographic space", "\xe3\x80\x80"}, {"no-break space", "\xc2\xa0"}};
  for (const auto& b : blanks) {
    SCOPED_TRACE(b.why);
    stub.clear_requests();
    ASSERT_TRUE(run(game_skills::list_game_skills(api, "t", 7, 2, b.filter, b.filter, b.filter)));
    EXPECT_EQ(sent("/game-skills/list"), R"({"device_type":2,"game_id":7,"token":"t"})");
  }
}

TEST_F(Endpoints, GameSkillsAnswerKeepsOrderAndPayloads) {
  stub.on_api("/game-skills/list", R"({
    "game_id": 7, "device_type": 2, "quota": {"allowed": true, "limit": 20, "used": 3, "remaining": 17},
    "requested_locale": "zh-CN", "fallback_locale": "en", "supported_locales": ["en", "zh-CN"],
    "items": [
      {"skill_id": 2, "skill_key": "jump", "name": "Jump", "default_name": "Jump", "aliases": ["hop"],
       "sort_order": 9, "operation_id": 11, "device_type": 2, "operation_kind": "tap",
       "payload_schema_version": 1, "operation_payload": {"button": "A"}, "translations": [{"en": "Jump"}]},
      {"skill_id": 1, "skill_key": "idle", "default_name": "Idle", "operation_id": 12, "device_type": 2,
       "operation_kind": "none", "payload_schema_version": 1, "operation_payload": null}
    ]})");
  auto r = run(game_skills::list_game_skills(api, "t", 7, 2, {}, {}, {}));
  ASSERT_TRUE(r) << client::message(r.error());
  ASSERT_EQ(r->items.size(), 2u);
  EXPECT_EQ(r->items[0].skill_key, "jump");
  EXPECT_EQ(r->items[1].skill_key, "idle");
  EXPECT_EQ(r->quota->remaining, 17);
  EXPECT_FALSE(r->quota->already_counted);
  EXPECT_EQ(*zv::core::json::to_text(r->items[1]),
            R"({"skill_id":1,"skill_key":"idle","default_name":"Idle","aliases":[],"operation_id":12,)"
            R"("device_type":2,"operation_kind":"none","payload_schema_version":1,"operation_payload":null,)"
            R"("translations":[]})");
  EXPECT_EQ(*zv::core::json::to_text(*r->quota),
            R"({"allowed":true,"limit":20,"used":3,"remaining":17,"already_counted":null})");

  const char* broken[] = {
      R"({"game_id":7,"device_type":2,"requested_locale":"x"})",
      R"({"game_id":7,"device_type":2,"requested_locale":"x","fallback_locale":"y","items":null})",
      R"({"game_id":7,"device_type":2147483648,"requested_locale":"x","fallback_locale":"y"})",
      R"({"game_id":7,"device_type":2,"requested_locale":"x","fallback_locale":"y","items":[{"skill_id":1,)"
      R"("skill_key":"k","default_name":"d","operation_id":1,"device_type":2,"operation_kind":"k",)"
      R"("payload_schema_version":1}]})",
  };
  for (const char* body : broken) {
    SCOPED_TRACE(body);
    stub.on_api("/game-skills/list", body);
    EXPECT_EQ(run(game_skills::list_game_skills(api, "t", 7, 2, {}, {}, {})), std::unexpected(decode_error));
  }
  stub.on(Origin::api, "/game-skills/list", {.status = 429, .body = "daily limit"});
  EXPECT_EQ(run(game_skills::list_game_skills(api, "t", 7, 2, {}, {}, {})),
            std::unexpected(ApiError::status(429, "daily limit")));
}

// ------------------------------------------------------------------ my games

TEST_F(Endpoints, MyGamesBodies) {
  stub.on_api("/my-games/add", R"({"my_id":3})");
  stub.on_api("/my-games/remove", R"({"success":false})");
  stub.on_api("/my-games/update-action", R"({"success":true})");
  stub.on_api("/my-games/list", "[]");

  for (std::optional<std::string> via : {std::optional<std::string>{}, std::optional<std::string>{" \t"}}) {
    stub.clear_requests();
    EXPECT_EQ(run(my_games::add_my_game(api, "t", 5, via)), (my_games::MyGameAddResponse{3, {}, {}}));
    EXPECT_EQ(sent("/my-games/add"), R"({"game_id":5,"token":"t"})");
  }
  stub.clear_requests();
  ASSERT_TRUE(run(my_games::add_my_game(api, "t", 5, " scan ")));
  EXPECT_EQ(sent("/my-games/add"), R"({"added_via":" scan ","game_id":5,"token":"t"})");

  // A reply that says it failed is a failure: the cloud kept the game.
  EXPECT_EQ(run(my_games::remove_my_game(api, "t", 5)), std::unexpected(ApiError::status(200, R"({"success":false})")));
  EXPECT_EQ(sent("/my-games/remove"), R"({"token":"t","game_id":5})");
  EXPECT_EQ(run(my_games::update_action(api, "t", 5, std::nullopt)), ondrel_binding::SuccessResponse{true});
  EXPECT_EQ(sent("/my-games/update-action"), R"({"token":"t","game_id":5,"config_id":null})");
  stub.clear_requests();
  ASSERT_TRUE(run(my_games::update_action(api, "t", 5, 9)));
  EXPECT_EQ(sent("/my-games/update-action"), R"({"token":"t","game_id":5,"config_id":9})");
  ASSERT_TRUE(run(my_games::list_my_games(api, "t")));
  EXPECT_EQ(sent("/my-games/list"), R"({"token":"t"})");
}

TEST_F(Endpoints, MyGamesAnswers) {
  stub.on_api("/my-games/list", R"([{"my_id":1,"game_id":2,"name":"G","genres":["rpg"]},
                                    {"my_id":3,"game_id":4,"name":"H","genres":null}])");
  auto list = run(my_games::list_my_games(api, "t"));
  ASSERT_TRUE(list);
  EXPECT_EQ(*zv::core::json::to_text(list->at(0)),
            R"({"my_id":1,"game_id":2,"config_id":null,"added_via":null,"name":"G","chinese_name":null,)"
            R"("cover":null,"genres":["rpg"],"category":null,"web_url":null,"download_url":null})");
  EXPECT_EQ(zv::core::json::to_text(list->at(1))->find("genres"), std::string::npos);
  EXPECT_EQ(*zv::core::json::to_text(my_games::MyGameAddResponse{1, {}, {}}), R"({"my_id":1,"config_id":null})");

  const std::string scalars =
      R"("dry_run":true,"total_actionsets":18446744073709551615,"skipped_actionsets_without_game_id":0,)"
      R"("candidate_games":1,"eligible_games":1,"to_add_games":0,"already_collected_games":0,)"
      R"("skipped_no_link_games":0,"added_games":0)";
  stub.on_api("/my-games/sync-from-actionsets",
              "{" + scalars + R"(,"to_add":[{"game_id":1,"game_name":"G","config_id":2,"config_key":"k"}]})");
  auto sync = run(my_games::sync_from_actionsets(api, "t", true));
  ASSERT_TRUE(sync) << client::message(sync.error());
  EXPECT_EQ(sent("/my-games/sync-from-actionsets"), R"({"token":"t","dry_run":true})");
  EXPECT_EQ(sync->total_actionsets, 18446744073709551615ull);
  EXPECT_EQ(sync->to_add_games, 0u);
  ASSERT_EQ(sync->to_add.size(), 1u);
  EXPECT_EQ(*zv::core::json::to_text(sync->to_add[0]),
            R"({"game_id":1,"game_name":"G","config_id":2,"config_key":"k"})");
  EXPECT_TRUE(sync->errors.empty());

  for (std::string bad : {"{" + scalars + R"(,"to_add":null})",
                          std::string(R"({"dry_run":true,"total_actionsets":-1})")}) {
    SCOPED_TRACE(bad);
    stub.on_api("/my-games/sync-from-actionsets", bad);
    EXPECT_EQ(run(my_games::sync_from_actionsets(api, "t", false)), std::unexpected(decode_error));
  }
}

// ------------------------------------------------------------------ action sets

TEST_F(Endpoints, ActionSetBodies) {
  stub.on_api("/upload-configuration-with-game", R"({"id":77,"status":"ok"})");
  auto up = run(actionset::upload_configuration(
      api, "t", {.config_key = "Main", .config_value = "ZV1:abc", .introduction = "", .game_id = 5,
                 .game_name = "G", .device_type = 3}));
  EXPECT_EQ(up, actionset::UploadResponse{77});
  EXPECT_EQ(sent("/upload-configuration-with-game"),
            R"({"token":"t","config_key":"Main","config_value":"ZV1:abc","introduction":"","url":"",)"
            R"("game_id":5,"game_name":"G","device_type":3})");

  stub.on(Origin::api, "/update-configuration-with-id", {.status = 204, .body = ""});
  EXPECT_TRUE(run(actionset::update_configuration(api, "t", 9, "Main", 5, {})));
  EXPECT_EQ(sent("/update-configuration-with-id"), R"({"config_id":9,"config_key":"Main","game_id":5,"token":"t"})");
  stub.clear_requests();
  EXPECT_TRUE(run(actionset::update_configuration(api, "t", 9, "Main", 5,
                                                  {.introduction = "", .device_type = 1})));
  EXPECT_EQ(sent("/update-configuration-with-id"),
            R"({"config_id":9,"config_key":"Main","device_type":1,"game_id":5,"introduction":"","token":"t"})");

  // These go by status and by a `success` member, when the body is a JSON object that has one:
  // a body that is not JSON is fine, one that says it failed is not.
  stub.on(Origin::api, "/activate-configuration-with-id", {.body = "OK", .content_type = "text/plain"});
  stub.on(Origin::api, "/delete-configuration-with-id", {.status = 204, .body = ""});
  stub.on_api("/share-configuration-with-game", R"({"success":true})");
  stub.on_api("/record-action-set-play-duration", "{}");
  EXPECT_TRUE(run(actionset::activate_configuration(api, "t", 9)));
  EXPECT_TRUE(run(actionset::delete_configuration(api, "t", 9)));
  EXPECT_TRUE(run(actionset::share_configuration(api, "t", 9)));
  EXPECT_TRUE(run(actionset::record_play_duration(api, "t", "ZV1:abc", 5, "G", 3600)));
  EXPECT_EQ(sent("/activate-configuration-with-id"), R"({"token":"t","config_id":9})");
  EXPECT_EQ(sent("/delete-configuration-with-id"), R"({"token":"t","config_id":9})");
  EXPECT_EQ(sent("/share-configuration-with-game"), R"({"token":"t","config_id":9})");
  EXPECT_EQ(sent("/record-action-set-play-duration"),
            R"({"token":"t","config_value":"ZV1:abc","game_id":5,"game_name":"G","duration_sec":3600})");

  stub.on(Origin::api, "/upload-configuration-with-game", {.status = 402, .body = "name taken"});
  EXPECT_EQ(run(actionset::upload_configuration(api, "t", {})), std::unexpected(ApiError::status(402, "name taken")));
  stub.on_api("/upload-configuration-with-game", "{}");
  EXPECT_EQ(run(actionset::upload_configuration(api, "t", {})), std::unexpected(decode_error));
}

TEST_F(Endpoints, ActionSetLibrary) {
  stub.on_api("/download-configurations",
              R"([{"id":1,"config_key":"k","config_value":"v","introduction":"i","is_active":0,)"
              R"("isActive":true,"authorID":-1,"game_id":5,"name":null,"url":null}])");
  auto list = run(actionset::download_configurations(api, "t"));
  ASSERT_TRUE(list) << client::message(list.error());
  EXPECT_EQ(sent("/download-configurations"), R"({"token":"t"})");
  const auto& a = list->at(0);
  EXPECT_TRUE(a.active());
  EXPECT_EQ(*zv::core::json::to_text(a),
            R"({"id":1,"config_key":"k","config_value":"v","introduction":"i","url":null,"is_active":0,)"
            R"("isActive":true,"authorID":-1,"game_id":5,"game_name":null,"device_type":0,)"
            R"("english_name":null,"chinese_name":null,"cover":null})");

  stub.on_api("/download-configurations", R"({"items":[]})");
  EXPECT_EQ(run(actionset::download_configurations(api, "t")), std::unexpected(decode_error));
}

// ------------------------------------------------------------------ community

TEST_F(Endpoints, CommunityPagesAndLookups) {
  stub.on_api("/shared-configuration-pager",
              R"({"total":1,"items":[{"id":4,"config_key":"k","introduction":"i","user_id":2,)"
              R"("download_count":0,"likes_count":3,"game_id":0,"device_type":"nsPro","status":1,"status":2}],)"
              R"("current_page":1,"total_pages":1,"page_size":20})");
  auto page = run(community::get_shared_configuration_page(api, "t", 0, 4294967295u));
  ASSERT_TRUE(page) << client::message(page.error());
  EXPECT_EQ(sent("/shared-configuration-pager"), R"({"token":"t","page":0,"pageSize":4294967295})");
  EXPECT_EQ(page->items.at(0).device_type, 2);
  EXPECT_EQ(page->page_size, 20);

  stub.on_api("/shared-game-pager", R"({"total":3,"items":[{"id":1,"name":"G"}],"current_page":1,"total_pages":1})");
  auto games_page = run(community::get_shared_game_page(api, "t", 1, 10));
  ASSERT_TRUE(games_page);
  EXPECT_EQ(*zv::core::json::to_text(*games_page),
            R"({"total":3,"items":[{"id":1,"name":"G"}],"current_page":1,"total_pages":1})");

  stub.on_api("/shared-configuration-pager",
              R"({"total":1,"items":[{"id":4,"introduction":"i","user_id":2,"download_count":0,)"
              R"("likes_count":3,"game_id":0}],"current_page":1,"total_pages":1})");
  EXPECT_EQ(run(community::get_shared_configuration_page(api, "t", 1, 10)), std::unexpected(decode_error));

  stub.on_api("/shared-configuration-for-game", "[]");
  ASSERT_TRUE(run(community::list_shared_configurations_for_game(api, "t", 0, "   ")));
  EXPECT_EQ(sent("/shared-configuration-for-game"), R"({"game_id":0,"token":"t"})");
  stub.clear_requests();
  ASSERT_TRUE(run(community::list_shared_configurations_for_game(api, "t", 0, " Old Game ")));
  EXPECT_EQ(sent("/shared-configuration-for-game"), R"({"game_id":0,"game_name":" Old Game ","token":"t"})");
  stub.on_api("/shared-configuration-for-game", R"({"items":[]})");
  EXPECT_EQ(run(community::list_shared_configurations_for_game(api, "t", 1, {})), std::unexpected(decode_error));

  stub.on_api("/shared-configuration-by-id",
              R"({"id":4,"config_key":"k","introduction":"i","user_id":2,"download_count":0,)"
              R"("likes_count":3,"game_id":9,"config_value":"ZV1:x"})");
  auto one = run(community::get_shared_configuration(api, "t", 4));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->config_value, "ZV1:x");
  EXPECT_EQ(sent("/shared-configuration-by-id"), R"({"token":"t","config_id":4})");
}

TEST_F(Endpoints, CommunityLikesAndDownloads) {
  stub.on_api("/like-state", R"({"likeState":false,"extra":1})");
  EXPECT_EQ(run(community::get_like_state(api, "t", 9)), community::LikeStateResponse{false});
  EXPECT_EQ(sent("/like-state"), R"({"token":"t","shared_config_id":9})");
  for (const char* bad : {R"({"likeState":1})", "{}"}) {
    stub.on_api("/like-state", bad);
    EXPECT_EQ(run(community::get_like_state(api, "t", 9)), std::unexpected(decode_error));
  }

  for (const char* answer : {R"({"success":true})", "\"done\"", "null"}) {
    SCOPED_TRACE(answer);
    stub.clear_requests();
    stub.on_api("/like-action-set", answer);
    EXPECT_TRUE(run(community::like_action_set(api, "t", 9, true)));
    EXPECT_EQ(sent("/like-action-set"), R"({"token":"t","shared_config_id":9,"like":true})");
  }
  stub.on_api("/like-action-set", R"({"success":false})");
  EXPECT_EQ(run(community::like_action_set(api, "t", 9, false)),
            std::unexpected(ApiError::status(200, R"({"success":false})")));
  stub.on_api("/like-action-set", "");
  EXPECT_EQ(run(community::like_action_set(api, "t", 9, false)), std::unexpected(decode_error));
  stub.on(Origin::api, "/like-action-set", {.status = 404, .body = "no such set"});
  EXPECT_EQ(run(community::like_action_set(api, "t", 9, false)),
            std::unexpected(ApiError::status(404, "no such set")));

  stub.on_api("/increment-download-count", "{}");
  EXPECT_TRUE(run(community::increment_download_count(api, "t", 9)));
  EXPECT_EQ(sent("/increment-download-count"), R"({"token":"t","config_id":9})");
}

// ------------------------------------------------------------------ binding

TEST_F(Endpoints, BindingBodies) {
  const std::string snapshot =
      R"({"version":2,"device_id":"0123456789abcdef","sync_epoch":"e","revision":12,)"
      R"("snapshot_hash":"ab","binding_uuids":[]})";
  stub.on_api("/ondrel-binding/bind", R"({"success":true,"created":true,"snapshot":)" + snapshot + "}");
  stub.on_api("/ondrel-binding/snapshot", R"({"success":false,"snapshot":)" + snapshot + "}");
  stub.on_api("/ondrel-binding/list", R"({"success":true,"bindings":[]})");
  stub.on_api("/ondrel-binding/unbind", R"({"success":true,"snapshot":)" + snapshot + "}");
  stub.on_api("/ondrel-binding/factory-reset",
              R"({"success":true,"repeated":true,"message":"m","message":"n","snapshot":)" + snapshot + "}");
  stub.on_api("/ondrel-binding/sync-confirm", R"({"success":true,"snapshot":)" + snapshot + "}");

  auto bound = run(ondrel_binding::bind(api, "t", "0123456789abcdef"));
  ASSERT_TRUE(bound);
  EXPECT_TRUE(bound->created);
  EXPECT_EQ(bound->snapshot.revision, 12u);
  EXPECT_FALSE(run(ondrel_binding::get_snapshot(api, "t", "d"))->success);
  EXPECT_TRUE(run(ondrel_binding::list_bindings(api, "t"))->bindings.empty());
  auto unbound = run(ondrel_binding::unbind(api, "t", "d", "u-1"));
  ASSERT_TRUE(unbound);
  EXPECT_FALSE(unbound->changed);
  EXPECT_FALSE(unbound->repeated);
  EXPECT_TRUE(run(ondrel_binding::factory_reset(api, "t", "d", "r-1"))->repeated);
  ASSERT_TRUE(run(ondrel_binding::sync_confirm(api, "t", "d", "e", 12, "ab")));

  EXPECT_EQ(sent("/ondrel-binding/bind"), R"({"token":"t","device_id":"0123456789abcdef"})");
  EXPECT_EQ(sent("/ondrel-binding/snapshot"), R"({"token":"t","device_id":"d"})");
  EXPECT_EQ(sent("/ondrel-binding/list"), R"({"token":"t"})");
  EXPECT_EQ(sent("/ondrel-binding/unbind"), R"({"token":"t","device_id":"d","binding_uuid":"u-1"})");
  EXPECT_EQ(sent("/ondrel-binding/factory-reset"), R"({"token":"t","device_id":"d","request_id":"r-1"})");
  EXPECT_EQ(sent("/ondrel-binding/sync-confirm"),
            R"({"token":"t","device_id":"d","sync_epoch":"e","revision":12,"snapshot_hash":"ab"})");
}

TEST_F(Endpoints, BindingAnswersThatDoNotRead) {
  const std::string snap_v256 =
      R"({"version":256,"device_id":"d","sync_epoch":"e","revision":1,"snapshot_hash":"h","binding_uuids":[]})";
  const std::string snap =
      R"({"version":0,"device_id":"d","sync_epoch":"e","revision":1,"snapshot_hash":"h","binding_uuids":[]})";
  struct Case {
    const char* why;
    std::string path;
    std::string body;
  };
  const Case cases[] = {
      {"bindings null", "/ondrel-binding/list", R"({"success":true,"bindings":null})"},
      {"bindings missing", "/ondrel-binding/list", R"({"success":true})"},
      {"revision as text", "/ondrel-binding/list",
       R"({"success":true,"bindings":[{"device_id":"d","binding_uuid":"u","sync_epoch":"e","revision":"1","snapshot_hash":"h"}]})"},
      {"negative revision", "/ondrel-binding/list",
       R"({"success":true,"bindings":[{"device_id":"d","binding_uuid":"u","sync_epoch":"e","revision":-1,"snapshot_hash":"h"}]})"},
      {"version above u8", "/ondrel-binding/unbind", R"({"success":true,"snapshot":)" + snap_v256 + "}"},
      {"changed null", "/ondrel-binding/unbind", R"({"success":true,"changed":null,"snapshot":)" + snap + "}"},
      {"no snapshot", "/ondrel-binding/unbind", R"({"success":true})"},
      {"bind without created", "/ondrel-binding/bind", R"({"success":true,"snapshot":)" + snap + "}"},
      {"binding_uuids null", "/ondrel-binding/bind",
       R"({"success":true,"created":false,"snapshot":{"version":2,"device_id":"d","sync_epoch":"e","revision":1,"snapshot_hash":"h","binding_uuids":null}})"},
      {"success twice", "/ondrel-binding/bind",
       R"({"success":true,"success":true,"created":false,"snapshot":)" + snap + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    stub.on_api(c.path, c.body);
    ApiError got;
    if (c.path == "/ondrel-binding/list") got = run(ondrel_binding::list_bindings(api, "t")).error();
    else if (c.path == "/ondrel-binding/unbind") got = run(ondrel_binding::unbind(api, "t", "d", "u")).error();
    else got = run(ondrel_binding::bind(api, "t", "d")).error();
    EXPECT_EQ(got, decode_error);
  }
  stub.on(Origin::api, "/ondrel-binding/bind", {.status = 409, .body = R"({"success":false})"});
  EXPECT_EQ(run(ondrel_binding::bind(api, "t", "d")), std::unexpected(ApiError::status(409, R"({"success":false})")));
}

}  // namespace endpoints_test
}  // namespace zv::api::endpoints
