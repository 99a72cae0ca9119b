// Reading and writing rules of the cloud records, without the network.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/api/endpoints/actionset.hpp>
#include <zv/api/endpoints/community.hpp>
#include <zv/api/endpoints/games.hpp>
#include <zv/api/endpoints/ondrel_binding.hpp>
#include <zv/api/types.hpp>
#include <zv/core/json.hpp>

namespace zv::api {
namespace records_test {

namespace json = zv::core::json;
using endpoints::actionset::ActionSetConfig;
using endpoints::community::SharedActionSet;
using endpoints::games::Game;
using types::PagedResult;

using GamePage = PagedResult<Game>;

// The bare reader message (without its place), or "ok".
template <class T>
std::string read_failure(const std::string& text) {
  auto r = json::read<T>(text);
  return r ? "ok" : r.error().text;
}

TEST(PagedResult, EnvelopeRules) {
  auto p = json::read<GamePage>(R"({"total":3,"items":[],"current_page":1,"total_pages":1})");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->page_size);
  EXPECT_EQ(*json::to_text(*p), R"({"total":3,"items":[],"current_page":1,"total_pages":1})");
  p = json::read<GamePage>(R"({"page_size":20,"total":-1,"items":[],"current_page":1,"total_pages":1,"x":1,"x":[{}]})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->total, -1);
  EXPECT_EQ(*json::to_text(*p), R"({"total":-1,"items":[],"current_page":1,"total_pages":1,"page_size":20})");
  EXPECT_EQ(json::read<GamePage>("[3,[],1,1,null] \n\t"), json::read<GamePage>(R"({"total":3,"items":[],"current_page":1,"total_pages":1,"page_size":null})"));

  struct Case {
    const char* text;
    const char* failure;
  };
  const Case cases[] = {
      {R"({"total":3.0,"items":[],"current_page":1,"total_pages":1})",
       "invalid type: floating point `3.0`, expected i64"},
      {R"({"total":"3","items":[],"current_page":1,"total_pages":1})",
       "invalid type: string \"3\", expected i64"},
      {R"({"total":9223372036854775808,"items":[],"current_page":1,"total_pages":1})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"total":1,"items":null,"current_page":1,"total_pages":1})", "invalid type: null, expected a sequence"},
      {R"({"items":[],"current_page":1})", "missing field `total`"},
      {R"({"total":1,"items":[],"items":[],"current_page":1,"total_pages":1})", "duplicate field `items`"},
      {"[3,[],1,1]", "invalid length 4, expected struct PagedResult with 5 elements"},
      {"[3,[],1,1,null,0]", "trailing characters"},
      {R"({"total":3,"items":[],"current_page":1,"total_pages":1} x)", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_failure<GamePage>(c.text), c.failure);
  }
}

TEST(DeviceType, LenientReaderNeverFailsOnWellFormedJson) {
  struct Case {
    const char* value;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"2", 2},          {"\"2\"", 2},     {"\"+2\"", 2},       {"\"-7\"", -7},
      {"\"nsPro\"", 2},  {"\"nspro\"", 2}, {"\"ns_pro_controller\"", 2},
      {"\"kbm\"", 1},    {"\"keyboardMouse\"", 1}, {"\"keyboard_mouse\"", 1},
      {"\"xbox\"", 3},   {"\"xbox360\"", 3},       {"3", 3},
      {"\"NSPro\"", 0},  {"\"Xbox360\"", 0},       {"\" 2\"", 0},       {"\"\"", 0},
      {"\"+\"", 0},      {"\"2.0\"", 0},           {"2.0", 0},          {"true", 0},
      {"null", 0},       {"[2]", 0},               {"{\"a\":2}", 0},
      {"4294967298", 2}, {"-1", -1},               {"9223372036854775808", 0},
      {"\"2147483648\"", 0}, {"\"-2147483648\"", -2147483647 - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string shared = std::string(R"({"id":1,"config_key":"k","introduction":"i","user_id":1,)"
                                           R"("download_count":0,"likes_count":0,"game_id":0,"device_type":)") +
                               c.value + "}";
    auto s = json::read<SharedActionSet>(shared);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->device_type, c.expected);
    const std::string action = std::string(R"({"id":1,"config_key":"k","config_value":"v","introduction":"i",)"
                                           R"("is_active":1,"game_id":0,"device_type":)") +
                               c.value + "}";
    auto a = json::read<ActionSetConfig>(action);
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(a->device_type, c.expected);
  }
}

TEST(SharedActionSet, FormsAndWriters) {
  auto s = json::read<SharedActionSet>(
      R"({"id":1,"config_key":"k","introduction":"i","user_id":2,"download_count":3,"likes_count":4,)"
      R"("game_id":5,"url":null,"game_name":null,"status":1,"status":2})");
  ASSERT_TRUE(s);
  EXPECT_EQ(*json::to_text(*s),
            R"({"id":1,"config_key":"k","introduction":"i","user_id":2,"download_count":3,"likes_count":4,)"
            R"("game_id":5,"game_name":null,"device_type":0,"english_name":null,"chinese_name":null,"cover":null})");
  EXPECT_EQ(json::write(*json::to_value(*s)),
            R"({"chinese_name":null,"config_key":"k","cover":null,"device_type":0,"download_count":3,)"
            R"("english_name":null,"game_id":5,"game_name":null,"id":1,"introduction":"i","likes_count":4,"user_id":2})");

  const std::string fifteen = R"([1,"k","i","u",2,"n",3,4,5,"g","xbox","e","c","cv","v"])";
  auto a = json::read<SharedActionSet>(fifteen);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->device_type, 3);
  EXPECT_EQ(a->config_value, "v");

  struct Case {
    const char* text;
    const char* failure;
  };
  const Case cases[] = {
      {R"([1,"k","i","u",2,"n",3,4,5])", "invalid length 9, expected struct SharedActionSet with 15 elements"},
      {R"([1,"k","i","u",2,"n",3,4,5,"g"])", "invalid length 11, expected struct SharedActionSet with 15 elements"},
      {R"([1,"k","i","u",2,"n",3,4,5,"g",1,"e","c","cv","v",0])", "trailing characters"},
      {R"({"config_key":"k","introduction":"i","user_id":2,"download_count":3,"likes_count":4})",
       "missing field `id`"},
      {R"({"id":1,"likes_count":1,"likes_count":2})", "duplicate field `likes_count`"},
      {R"({"id":"1","config_key":"k"})", "invalid type: string \"1\", expected i64"},
      {"7", "invalid type: integer `7`, expected struct SharedActionSet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_failure<SharedActionSet>(c.text), c.failure);
  }
}

TEST(ActionSetConfig, MinimalRecordWritesTwelveKeysInBothForms) {
  auto a = json::read<ActionSetConfig>(
      R"({"id":9223372036854775807,"config_key":"k","config_value":"v","introduction":"i","is_active":0,"game_id":5})");
  ASSERT_TRUE(a);
  EXPECT_EQ(*json::to_text(*a),
            R"({"id":9223372036854775807,"config_key":"k","config_value":"v","introduction":"i","url":null,)"
            R"("is_active":0,"game_id":5,"game_name":null,"device_type":0,"english_name":null,)"
            R"("chinese_name":null,"cover":null})");
  EXPECT_EQ(json::write(*json::to_value(*a)),
            R"({"chinese_name":null,"config_key":"k","config_value":"v","cover":null,"device_type":0,)"
            R"("english_name":null,"game_id":5,"game_name":null,"id":9223372036854775807,"introduction":"i",)"
            R"("is_active":0,"url":null})");
  EXPECT_EQ(read_failure<ActionSetConfig>(
                R"({"id":9223372036854775808,"config_key":"k","config_value":"v","introduction":"i","is_active":0,"game_id":5})"),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(read_failure<ActionSetConfig>(
                R"({"id":1,"config_key":"k","config_value":"v","introduction":"i","is_active":0.5,"game_id":5})"),
            "invalid type: floating point `0.5`, expected i32");
}

TEST(Games, WritersLeaveOutWhatIsAbsent) {
  auto g = json::read<Game>(R"({"id":1,"name":"n","chineseName":"a","chinese_name":"b","genres":["x"]})");
  ASSERT_TRUE(g);
  EXPECT_EQ(*json::to_text(*g), R"({"id":1,"name":"n","chineseName":"a","chinese_name":"b","genres":["x"]})");
  EXPECT_EQ(json::to_text(*g, json::Style::pretty).value(),
            "{\n  \"id\": 1,\n  \"name\": \"n\",\n  \"chineseName\": \"a\",\n  \"chinese_name\": \"b\",\n"
            "  \"genres\": [\n    \"x\"\n  ]\n}");
}

TEST(OndrelBinding, WritersAndSnapshotValue) {
  auto b = json::read<endpoints::ondrel_binding::AccountOndrelBinding>(
      R"({"device_id":"d","binding_uuid":"u","sync_epoch":"e","revision":18446744073709551615,"snapshot_hash":"h","bound_at":null})");
  ASSERT_TRUE(b);
  EXPECT_EQ(*json::to_text(*b),
            R"({"device_id":"d","binding_uuid":"u","sync_epoch":"e","revision":18446744073709551615,)"
            R"("snapshot_hash":"h","bound_at":null,"last_applied_revision":null,"last_applied_hash":null,)"
            R"("last_applied_at":null})");
  auto s = json::read<endpoints::ondrel_binding::OndrelBindingSnapshot>(
      R"({"version":2,"device_id":"d","sync_epoch":"e","revision":0,"snapshot_hash":"h","binding_uuids":["a","b"]})");
  ASSERT_TRUE(s);
  EXPECT_EQ(json::write(*json::to_value(*s)),
            R"({"binding_uuids":["a","b"],"device_id":"d","last_applied_at":null,"last_applied_hash":null,)"
            R"("last_applied_revision":null,"relation_uuid":null,"revision":0,"snapshot_hash":"h","sync_epoch":"e",)"
            R"("version":2})");
}

}  // namespace records_test
}  // namespace zv::api
