// The moderators' records: key matching, reading rules, the written forms, and the bodies
// that carry them to the cloud stub.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/api/endpoints/oa.hpp>
#include <zv/api/types.hpp>
#include <zv/testkit/cloud_stub.hpp>

#include "run_awaitable.hpp"

namespace zv::api::endpoints::oa {
namespace oa_records_test {

namespace j = zv::core::json;
using client::ApiClient;
using client::ApiError;
using nlohmann::json;
using testkit::CloudStub;
using testkit::Origin;
using test::run;

template <class T>
std::string read_error(std::string_view text) {
  auto r = j::read<T>(text);
  return r ? std::string("<read>") : r.error().message();
}

template <class T>
std::string pretty(const T& value) {
  auto text = j::to_text(value, j::Style::pretty);
  return text ? *text : "<failed>";
}

TEST(OaKeyMatchers, PositionsInDeclarationOrderAndNoAliases) {
  struct Case {
    const char* key;
    std::optional<std::size_t> oa_game, hot_game, skill_row, bulk_item, pending;
  };
  const Case cases[] = {
      {"id", 0, {}, {}, {}, 0},
      {"name", 1, 2, {}, {}, {}},
      {"chineseName", 2, {}, {}, {}, {}},
      {"chinese_name", {}, 3, 3, {}, 9},
      {"release_timestamp", 13, {}, {}, {}, {}},
      {"is_visible", 11, 13, {}, 9, {}},
      {"hot_id", {}, 0, {}, {}, {}},
      {"skill_id", {}, {}, 0, {}, {}},
      {"operation_visible", {}, {}, 17, {}, {}},
      {"game_id", {}, 1, 1, 0, 6},
      {"status", {}, {}, {}, 10, {}},
      {"config_value", {}, {}, {}, {}, 10},
      {"ID", {}, {}, {}, {}, {}},
      {"isVisible", {}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(OaGame::field_from_str(c.key), c.oa_game);
    EXPECT_EQ(HotGame::field_from_str(c.key), c.hot_game);
    EXPECT_EQ(GameSkillRow::field_from_str(c.key), c.skill_row);
    EXPECT_EQ(GameSkillBulkItem::field_from_str(c.key), c.bulk_item);
    EXPECT_EQ(PendingConfiguration::field_from_str(c.key), c.pending);
  }
}

TEST(OaRecords, ReadingRules) {
  struct Case {
    const char* why;
    std::string error;
  };
  const Case cases[] = {
      {"row without skill_id", read_error<GameSkillRow>(R"({"skill_key":"k","default_name":"d"})")},
      {"row with a device type beyond i32",
       read_error<GameSkillRow>(R"({"skill_id":1,"skill_key":"k","default_name":"d","device_type":2147483648})")},
      {"row with null aliases", read_error<GameSkillRow>(R"({"skill_id":1,"skill_key":"k","default_name":"d","aliases":null})")},
      {"row of 17 values", read_error<GameSkillRow>(R"([1,null,null,null,"k","d",null,null,[],null,null,null,null,null,null,null,null])")},
      {"operation without payload", read_error<GameSkillOperation>(R"({"device_type":1,"operation_kind":"key"})")},
      {"operation with null schema version",
       read_error<GameSkillOperation>(R"({"device_type":1,"operation_kind":"key","payload_schema_version":null,"operation_payload":{}})")},
      {"item visible as 1", read_error<GameSkillBulkItem>(R"({"game_id":1,"skill_key":"k","default_name":"d","is_visible":1})")},
      {"item with skill_key twice",
       read_error<GameSkillBulkItem>(R"({"game_id":1,"skill_key":"k","skill_key":"k","default_name":"d"})")},
      {"translation of one value", read_error<GameSkillTranslation>(R"(["en"])")},
      {"sync item visible as a number", read_error<HotGameSyncItem>(R"({"hot_id":1,"sort_order":2,"is_visible":1})")},
      {"game id of 3.0", read_error<OaGame>(R"({"id":3.0,"name":"x"})")},
      {"pending row short array", read_error<PendingConfiguration>(R"([1,"k"])")},
  };
  const char* expected[] = {
      "missing field `skill_id` at line 1 column 37",
      "invalid value: integer `2147483648`, expected i32 at line 1 column 75",
      "invalid type: null, expected a sequence at line 1 column 63",
      "invalid length 17, expected struct GameSkillRow with 18 elements at line 1 column 58",
      "missing field `operation_payload` at line 1 column 40",
      "invalid type: null, expected i32 at line 1 column 69",
      "invalid type: integer `1`, expected a boolean at line 1 column 66",
      "duplicate field `skill_key` at line 1 column 37",
      "invalid length 1, expected struct GameSkillTranslation with 4 elements at line 1 column 6",
      "invalid type: integer `1`, expected a boolean at line 1 column 46",
      "invalid type: floating point `3.0`, expected i64 at line 1 column 9",
      "invalid length 2, expected struct PendingConfiguration with 11 elements at line 1 column 8",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].why);
    // The place is the reader's; the message before it is fixed.
    const std::string& got = cases[i].error;
    std::string want = expected[i];
    EXPECT_EQ(got.substr(0, got.find(" at line")), want.substr(0, want.find(" at line")));
  }
}

TEST(OaRecords, WrittenFormsLeaveAbsentMembersOut) {
  auto row = j::read<GameSkillRow>(
      R"({"skill_id":1,"skill_key":"k","default_name":"d","skill_visible":null,"operation_visible":0,)"
      R"("sort_order":-5,"extra":[1,{"x":2}],"operation_payload":{"b":1,"a":2}})");
  ASSERT_TRUE(row);
  EXPECT_EQ(pretty(*row), R"({
  "skill_id": 1,
  "skill_key": "k",
  "default_name": "d",
  "aliases": [],
  "sort_order": -5,
  "operation_payload": {
    "a": 2,
    "b": 1
  },
  "operation_visible": 0
})");
  auto array_form = j::read<GameSkillRow>(
      R"([1,null,null,null,"k","d",null,null,[],-5,null,null,null,null,null,{"b":1,"a":2},null,0])");
  ASSERT_TRUE(array_form);
  EXPECT_EQ(*array_form, *row);

  auto game = j::read<OaGame>(R"({"id":7,"name":"G","chinese_name":"ignored","is_visible":true})");
  ASSERT_TRUE(game);
  EXPECT_FALSE(game->chineseName.has_value());
  EXPECT_EQ(j::to_text(*game).value_or(""), R"({"id":7,"name":"G","is_visible":true})");

  auto hot = j::read<HotGame>(R"({"hot_id":1,"game_id":2,"name":null,"sort_order":3})");
  ASSERT_TRUE(hot);
  EXPECT_EQ(j::to_text(*hot).value_or(""), R"({"hot_id":1,"game_id":2,"sort_order":3})");

  auto page = j::read<types::PagedResult<OaGame>>(R"({"total":1,"items":[{"id":1,"name":"A"}],"current_page":1,"total_pages":1})");
  ASSERT_TRUE(page);
  EXPECT_EQ(j::to_text(*page).value_or(""),
            R"({"total":1,"items":[{"id":1,"name":"A"}],"current_page":1,"total_pages":1})");
}

TEST(OaRecords, BulkItemValuesHaveSortedKeysAndNoEmptyLists) {
  auto item = j::read<GameSkillBulkItem>(
      R"({"status":"ready","skill_key":"jump","game_id":3,"default_name":"Jump","is_visible":false,"aliases":[],)"
      R"("operations":[{"operation_kind":"key","device_type":1,"operation_payload":{"z":1,"a":[true]}},)"
      R"({"device_type":2,"operation_kind":"macro","payload_schema_version":2,"operation_payload":null,"summary":"s"}],)"
      R"("translations":[["zh","跳",null]]})");
  ASSERT_TRUE(item) << item.error().message();
  EXPECT_EQ(client::write_json_value(item->to_value()),
            R"({"default_name":"Jump","game_id":3,"is_visible":false,"operations":[)"
            R"({"device_type":1,"operation_kind":"key","operation_payload":{"a":[true],"z":1},"payload_schema_version":1},)"
            R"({"device_type":2,"operation_kind":"macro","operation_payload":null,"payload_schema_version":2,"summary":"s"}],)"
            R"("skill_key":"jump","status":"ready","translations":[{"locale":"zh","name":"跳"}]})");

  GameSkillBulkItem bare;
  bare.game_id = 1;
  bare.skill_key = "k";
  bare.default_name = "d";
  EXPECT_EQ(client::write_json_value(bare.to_value()), R"({"default_name":"d","game_id":1,"skill_key":"k"})");
}

class OaAgainstStub : public ::testing::Test {
 protected:
  CloudStub stub;
  ApiClient api{stub.api_url()};
};

TEST_F(OaAgainstStub, SkillListingPageAndBulkUpsertBodies) {
  // The listing body is a free value: its keys reach the cloud sorted.
  json body = client::token_object("t-1");
  client::insert_opt_i64(body, "game_id", 12);
  client::insert_opt_i64(body, "page", std::nullopt);
  client::insert_opt_bool(body, "include_hidden", false);
  stub.on_api("/oa-list-game-skills",
              R"({"total":2,"items":[{"skill_id":1,"game_id":12,"skill_key":"jump","default_name":"Jump",)"
              R"("aliases":["hop"],"skill_visible":1,"device_type":1,"operation_kind":"key"},)"
              R"([2,12,"G","中",  "dash","Dash",null,null,[],null,true,5,3,"macro",1,{"steps":[]},"S",false]],)"
              R"("current_page":1,"total_pages":1,"page_size":20})");
  auto page = run(api.post_json_value<types::PagedResult<GameSkillRow>>("/oa-list-game-skills",
                                                                         client::write_json_value(body)));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->items.size(), 2u);
  EXPECT_EQ(page->items[1].chinese_name, "中");
  EXPECT_EQ(page->items[1].operation_payload, json::parse(R"({"steps":[]})"));
  EXPECT_EQ(page->page_size, 20);
  auto reqs = stub.requests_to(Origin::api, "/oa-list-game-skills");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, R"({"game_id":12,"include_hidden":false,"token":"t-1"})");

  // One bad row fails the whole page.
  stub.on_api("/oa-list-game-skills", R"({"total":1,"items":[{"skill_key":"k","default_name":"d"}],"current_page":1,"total_pages":1})");
  EXPECT_EQ(run(api.post_json_value<types::PagedResult<GameSkillRow>>("/oa-list-game-skills", "{}")),
            std::unexpected(ApiError::network("error decoding response body")));

  GameSkillBulkItem item;
  item.game_id = 3;
  item.skill_key = "k";
  item.default_name = "名";
  item.sort_order = -1;
  json upsert = client::token_object("t-1");
  upsert["items"] = json::array({item.to_value()});
  upsert["dry_run"] = true;
  stub.on_api("/oa-bulk-upsert-game-skills", R"({"success":true})");
  EXPECT_TRUE(run(api.post_no_content("/oa-bulk-upsert-game-skills", client::write_json_value(upsert))));
  reqs = stub.requests_to(Origin::api, "/oa-bulk-upsert-game-skills");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body,
            R"({"dry_run":true,"items":[{"default_name":"名","game_id":3,"skill_key":"k","sort_order":-1}],"token":"t-1"})");
}

TEST_F(OaAgainstStub, ListsOfModeratorRecords) {
  stub.on_api("/list-pending-configurations",
              R"([{"id":1,"config_key":"k","user_id":null,"game_id":4,"config_value":"H4sI"}])");
  stub.on_api("/oa-list-game-translations", R"([{"game_id":1,"locale":"en","genres_display":["RPG"]}])");
  auto pending = run(api.post_json_value<std::vector<PendingConfiguration>>(
      "/list-pending-configurations", client::write_json_value(client::token_object("t"))));
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ((*pending)[0].game_id, 4);
  EXPECT_FALSE((*pending)[0].user_id.has_value());
  auto translations = run(api.post_json_value<std::vector<GameTranslationRow>>(
      "/oa-list-game-translations", client::write_json_value(client::token_object("t"))));
  ASSERT_TRUE(translations);
  EXPECT_EQ((*translations)[0].genres_display, json::array({"RPG"}));

  // A translation batch: each input becomes an object with sorted keys beside the token.
  auto inputs = j::read<std::vector<GameTranslationInput>>(R"([{"locale":"ja","game_id":2,"summary":null,"name":"名"}])");
  ASSERT_TRUE(inputs);
  json batch = client::token_object("t");
  batch["translations"] = json::array();
  for (const auto& in : *inputs) batch["translations"].push_back(j::to_value(in).value());
  stub.on_api("/oa-batch-import-translations", "{}");
  EXPECT_TRUE(run(api.post_no_content("/oa-batch-import-translations", client::write_json_value(batch))));
  auto reqs = stub.requests_to(Origin::api, "/oa-batch-import-translations");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, R"({"token":"t","translations":[{"game_id":2,"locale":"ja","name":"名"}]})");
}

}  // namespace oa_records_test
}  // namespace zv::api::endpoints::oa
