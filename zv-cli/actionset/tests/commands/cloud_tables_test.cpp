// The argument readers, device inference, lookups and table rows of the cloud listing
// commands.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/actionset/commands/actionset.hpp>
#include <zv/cli/actionset/commands/community.hpp>
#include <zv/cli/games/family.hpp>
#include <zv/cli/actionset/commands/my_games.hpp>
#include <zv/cli/oa/commands/oa_tables.hpp>
#include <zv/codec/actionset.hpp>
#include <zv/codec/json_text.hpp>
#include <zv/codec/templates.hpp>
#include <zv/core/json_record.hpp>

#include <zv/cli/testing/cloud_fixture.hpp>
#include <zv/cli/app/context.hpp>

namespace zv::cli::commands::actionset {
namespace cloud_tables_test {

using namespace zv::cli::commands::testing;
using nlohmann::json;
using Row = zv::cli::app::output::Row;
namespace api_oa = zv::api::endpoints::oa;
using community::SharedActionSet;
using zv::api::endpoints::actionset::ActionSetConfig;

template <class T>
T read_record(const std::string& text) {
  auto r = zv::core::json::read<T>(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().message());
  return r ? *r : T{};
}

TEST(ConfigIdArg, ClearsParsesAndRefuses) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> id;  // when accepted
    bool clears;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"null", {}, true, nullptr},
      {"NULL", {}, true, nullptr},
      {"nUlL", {}, true, nullptr},
      {"7", 7, false, nullptr},
      {"+7", 7, false, nullptr},
      {"9223372036854775807", 9223372036854775807, false, nullptr},
      {"null ", {}, false, "Invalid config-id \"null \". Use an integer or null."},
      {" 5", {}, false, "Invalid config-id \" 5\". Use an integer or null."},
      {"", {}, false, "Invalid config-id \"\". Use an integer or null."},
      {"-", {}, false, "Invalid config-id \"-\". Use an integer or null."},
      {"nul", {}, false, "Invalid config-id \"nul\". Use an integer or null."},
      {"9223372036854775808", {}, false, "Invalid config-id \"9223372036854775808\". Use an integer or null."},
      {"0", {}, false, "config-id must be positive, or null to clear."},
      {"-3", {}, false, "config-id must be positive, or null to clear."},
      {"-0", {}, false, "config-id must be positive, or null to clear."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = my_games::parse_config_id_arg(c.text);
    if (c.error != nullptr) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->has_value(), !c.clears);
      if (!c.clears) {
        EXPECT_EQ(**r, *c.id);
      }
    }
  }
}

TEST(SharedActionSetIdArg, PositiveOnly) {
  EXPECT_EQ(community::parse_i64_arg("42", "shared action set ID"), 42);
  EXPECT_EQ(community::parse_i64_arg("+1", "shared action set ID"), 1);
  for (const char* bad : {"0", "-1", "", "+", "1 ", "x", "9223372036854775808"}) {
    SCOPED_TRACE(bad);
    auto r = community::parse_i64_arg(bad, "shared action set ID");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "shared action set ID must be a positive number.");
  }
}

// A real share string: the default action set with one action's controller switched on.
std::string share_with(const char* controller, bool enabled, json reports, std::size_t padding = 0) {
  json doc = zv::codec::templates::build_default_action_set(0);
  for (auto& group : doc) {
    auto& actions = group["actions"];
    if (!actions.is_array() || actions.empty()) continue;
    actions[0][controller] = {{"enabled", enabled}, {"reports", std::move(reports)}};
    break;
  }
  auto text = zv::codec::json_text::write_compact(doc) + std::string(padding, ' ');
  auto share = zv::codec::actionset::share_string_from_text(text);
  EXPECT_TRUE(share.has_value());
  return share ? *share : std::string();
}

TEST(InferDeviceKind, CloudTypeFirstThenTheShareString) {
  const json one_report = json::array({json::array({1, 2})});
  struct Case {
    const char* why;
    std::int32_t device_type;
    std::optional<std::string> config_value;
    community::DeviceKind kind;
  };
  const Case cases[] = {
      {"cloud says KBM", 1, share_with("xboxAction", true, one_report), community::DeviceKind::KBM},
      {"cloud says NSPro", 2, std::nullopt, community::DeviceKind::NSPro},
      {"cloud says Xbox360", 3, std::nullopt, community::DeviceKind::Xbox360},
      {"nothing to go by", 0, std::nullopt, community::DeviceKind::KBM},
      {"the defaults alone decide nothing", 0, share_with("xboxAction", false, one_report),
       community::DeviceKind::KBM},
      {"an enabled Xbox action with a report", 0, share_with("xboxAction", true, one_report),
       community::DeviceKind::Xbox360},
      {"an enabled NSPro action with a report", 5, share_with("nsProAction", true, one_report),
       community::DeviceKind::NSPro},
      {"enabled without reports does not count", 0, share_with("nsProAction", true, json::array()),
       community::DeviceKind::KBM},
      {"undecodable share string", 0, std::string("not base64!"), community::DeviceKind::KBM},
      // The inflated text is capped: past the cap the string does not decode at all.
      {"inflates past the cap", 0,
       share_with("xboxAction", true, one_report, zv::codec::actionset::max_share_json_bytes),
       community::DeviceKind::KBM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SharedActionSet s;
    s.device_type = c.device_type;
    s.config_value = c.config_value;
    EXPECT_EQ(community::infer_device_kind(s), c.kind);
  }
}

TEST(ActionSetGame, FirstPresentNonEmptyName) {
  using O = std::optional<std::string>;
  EXPECT_EQ(community::action_set_game(O("中文"), O("En"), O("G")), "中文");
  EXPECT_EQ(community::action_set_game(O(""), std::nullopt, O("G")), "G");
  EXPECT_EQ(community::action_set_game(O(""), O(""), O("")), "-");
  EXPECT_EQ(community::action_set_game(std::nullopt, std::nullopt, std::nullopt), "-");
}

TEST(FindExistingActionSet, SameNameAndSameGame) {
  auto mine = [](std::int64_t id, std::optional<std::string> name, std::string key, std::int64_t game_id,
                 std::optional<std::string> game_name) {
    ActionSetConfig c;
    c.id = id;
    c.name = std::move(name);
    c.config_key = std::move(key);
    c.game_id = game_id;
    c.game_name = std::move(game_name);
    return c;
  };
  SharedActionSet shared;
  shared.game_id = 9;
  std::vector<ActionSetConfig> list{mine(1, "Set", "k", 8, {}), mine(2, "set", "k", 9, {}),
                                    mine(3, std::nullopt, "Set", 9, {}), mine(4, "Set", "k", 9, {})};
  auto found = community::find_existing_action_set(list, "Set", shared);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, 3) << "display name falls back to config_key; other game ids never match";

  shared.game_id = 0;
  shared.game_name = "Zelda";
  list = {mine(5, "Set", "k", 0, "ZELDA2"), mine(6, "Set", "k", 0, "zelda"), mine(7, "Set", "k", 0, {})};
  found = community::find_existing_action_set(list, "Set", shared);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, 6);

  shared.game_name.reset();
  found = community::find_existing_action_set(list, "Set", shared);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, 7) << "an absent name counts as empty";

  EXPECT_FALSE(community::find_existing_action_set(list, "Other", shared).has_value());
}

class DetailAndReport : public CloudCommandTest {};

TEST_F(DetailAndReport, ActionSetDetail) {
  auto s = read_record<SharedActionSet>(
      R"({"id":12,"config_key":"Jump set","introduction":"Two jumps","url":"","user_id":3,"download_count":4,)"
      R"("likes_count":5,"game_id":0,"game_name":"Game","device_type":"xbox"})");
  auto o = capture([&](Context& ctx) {
    community::print_action_set_detail(ctx.out(), s);
    return 0;
  });
  EXPECT_EQ(o.out, cyan("\nCommunity Action Set: Jump set") + dim("ID:          12") + dim("Game:        Game") +
                       dim("Device:      Xbox360") + dim("Author:      -") + dim("Downloads:   4") +
                       dim("Likes:       5") + dim("Description: Two jumps"));
  EXPECT_EQ(capture([&](Context& ctx) {
              community::print_action_set_detail(ctx.out(), s);
              return 0;
            }, true).out,
            "");
}

TEST_F(DetailAndReport, SyncReport) {
  auto r = read_record<zv::api::endpoints::my_games::SyncFromActionSetsResponse>(
      R"({"dry_run":true,"total_actionsets":5,"skipped_actionsets_without_game_id":1,"candidate_games":4,)"
      R"("eligible_games":3,"to_add_games":1,"already_collected_games":1,"skipped_no_link_games":1,"added_games":0,)"
      R"("to_add":[{"game_id":7,"game_name":"G7","config_id":70,"config_key":"k7"}],"already_collected":[],)"
      R"("skipped_no_link":[],"skipped_without_game_id":[],"added":[],)"
      R"("errors":[{"game_id":8,"config_id":80,"message":"boom"}]})");
  auto o = capture([&](Context& ctx) {
    my_games::print_sync_report(ctx.out(), r);
    return 0;
  });
  std::string expected = cyan("My Games sync preview") + dim("Action sets scanned: 5") +
                         dim("Unique games from action sets: 4") + dim("Eligible games: 3") +
                         dim("Already collected: 1") + dim("Skipped without official links: 1") +
                         dim("Action sets without game_id: 1") + cyan("Would add: 1");
  ASSERT_EQ(o.out.substr(0, expected.size()), expected);
  EXPECT_NE(o.out.find("| Game ID | Game | Config ID | Action Set |"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("| 7       | G7   | 70        | k7         |"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("| 8       | 80        | boom  |"), std::string::npos) << o.out;
  EXPECT_EQ(o.err, red("Some games failed to sync:"));

  r.dry_run = false;
  r.added_games = 0;
  r.errors.clear();
  o = capture([&](Context& ctx) {
    my_games::print_sync_report(ctx.out(), r);
    return 0;
  });
  EXPECT_NE(o.out.find(green("Added: 0")), std::string::npos);
  EXPECT_EQ(o.out.find("Would add"), std::string::npos);
  EXPECT_EQ(o.err, "");
}

// Every table: the header width is each row's width, and cells follow the record.
struct TableCase {
  const char* why;
  Row headers;
  std::vector<Row> rows;
  std::vector<Row> expected;
};

void check_tables(const std::vector<TableCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.rows, c.expected);
    for (const auto& r : c.rows) EXPECT_EQ(r.size(), c.headers.size());
  }
}

TEST(CloudTables, CatalogueAndPersonalRows) {
  using zv::api::endpoints::games::Game;
  auto games = std::vector<Game>{
      read_record<Game>(R"({"id":1,"name":"A","chineseName":"","chinese_name":"甲","category":"rpg"})"),
      read_record<Game>(R"({"id":2,"name":"B","chinese_name":"乙"})"),
      read_record<Game>(R"({"id":-3,"name":"C\nD"})"),
  };
  auto sets = std::vector<ActionSetConfig>{
      read_record<ActionSetConfig>(
          R"({"id":1,"config_key":"","config_value":"","introduction":"","is_active":0,"isActive":true,"game_id":0,"device_type":0})"),
      read_record<ActionSetConfig>(
          R"({"id":2,"config_key":"key","name":"","config_value":"","introduction":"","is_active":1,"game_id":0,)"
          R"("device_type":5,"english_name":"Eng","downloadCount":9,"likesCount":2})"),
      read_record<ActionSetConfig>(
          R"({"id":3,"config_key":"key","name":"Mine","config_value":"","introduction":"","is_active":0,"game_id":0,"device_type":"nspro"})"),
  };
  auto shared = std::vector<SharedActionSet>{
      read_record<SharedActionSet>(
          R"({"id":5,"config_key":"","introduction":"","user_id":1,"user_name":"","download_count":3,"likes_count":-1,)"
          R"("game_id":0,"chinese_name":"","english_name":"En","device_type":2})"),
      read_record<SharedActionSet>(
          R"({"id":6,"config_key":"k","introduction":"","user_id":1,"download_count":0,"likes_count":0,"game_id":0})"),
  };
  auto mine = std::vector<zv::api::endpoints::my_games::MyGameItem>{
      read_record<zv::api::endpoints::my_games::MyGameItem>(
          R"({"my_id":1,"game_id":4,"config_id":null,"name":"N","chinese_name":"中"})"),
      read_record<zv::api::endpoints::my_games::MyGameItem>(
          R"({"my_id":2,"game_id":5,"config_id":8,"name":"M","category":"act"})"),
  };
  // A line break from the cloud is shown escaped: it could fake a row of the table.
  check_tables({
      {"games search", games::game_headers(), games::game_rows(games),
       {{"1", "A", "", "rpg"}, {"2", "B", "乙", "-"}, {"-3", "C\\u{a}D", "-", "-"}}},
      {"community game lists", community::community_game_headers(), community::community_game_rows(games),
       {{"1", "A", ""}, {"2", "B", "乙"}, {"-3", "C\\u{a}D", "-"}}},
      {"actionset list", actionset::action_set_headers(), actionset::action_set_rows(sets),
       {{"1", "-", "-", "None", "Yes", "0", "0"},
        {"2", "key", "Eng", "Unknown", "Yes", "9", "2"},
        {"3", "Mine", "-", "NSPro", "No", "0", "0"}}},
      {"community browse", community::shared_action_set_headers(), community::shared_action_set_rows(shared),
       {{"5", "-", "En", "NSPro", "", "3", "-1"}, {"6", "k", "-", "KBM", "-", "0", "0"}}},
      {"my-games list", my_games::my_game_headers(), my_games::my_game_rows(mine),
       {{"4", "N", "中", "-", "-"}, {"5", "M", "-", "8", "act"}}},
  });
}

TEST(CloudTables, ModeratorRows) {
  auto games = std::vector<api_oa::OaGame>{
      read_record<api_oa::OaGame>(R"({"id":1,"name":"A","chinese_name":"ignored","is_visible":1})"),
      read_record<api_oa::OaGame>(R"({"id":2,"name":"B","chineseName":"乙","category":"rpg","is_visible":false})"),
  };
  auto hot = std::vector<api_oa::HotGame>{
      read_record<api_oa::HotGame>(R"({"hot_id":1,"game_id":2,"is_visible":2})"),
      read_record<api_oa::HotGame>(
          R"({"hot_id":3,"game_id":4,"name":"N","chinese_name":"中","sort_order":-1,"default_config_id":9,"is_visible":"yes"})"),
  };
  auto skills = std::vector<api_oa::GameSkillRow>{
      read_record<api_oa::GameSkillRow>(R"({"skill_id":1,"skill_key":"jump","default_name":"Jump"})"),
      read_record<api_oa::GameSkillRow>(
          R"({"skill_id":2,"game_id":3,"game_name":"G","skill_key":"k","default_name":"D","category":"move",)"
          R"("device_type":3,"operation_kind":"key","summary":"S","skill_visible":true,"operation_visible":0})"),
      read_record<api_oa::GameSkillRow>(
          R"({"skill_id":4,"skill_key":"k","default_name":"D","device_type":9,"skill_visible":1.0,"operation_visible":null})"),
  };
  auto translations = std::vector<api_oa::GameTranslationRow>{
      read_record<api_oa::GameTranslationRow>(R"({"game_id":1,"locale":"en","genres_display":"RPG"})"),
      read_record<api_oa::GameTranslationRow>(
          R"({"game_id":2,"locale":"zh","name":"名","summary":"S","genres_display":["A","B"]})"),
  };
  auto pending = std::vector<api_oa::PendingConfiguration>{
      read_record<api_oa::PendingConfiguration>(R"({"id":1,"config_key":"k"})"),
      read_record<api_oa::PendingConfiguration>(R"({"id":2,"config_key":"c","game_name":"G","user_name":""})"),
  };
  check_tables({
      {"oa games", oa::oa_game_headers(), oa::oa_game_rows(games),
       {{"1", "A", "", "", "Yes"}, {"2", "B", "乙", "rpg", "No"}}},
      {"oa hot games", oa::oa_hot_game_headers(), oa::oa_hot_game_rows(hot),
       {{"1", "2", "-", "", "", "2", ""}, {"3", "4", "N", "中", "-1", "\"yes\"", "9"}}},
      {"oa game skills", oa::game_skill_row_headers(), oa::game_skill_row_rows(skills),
       {{"1", "", "", "jump", "Jump", "", "", "", "", "-", "-"},
        {"2", "3", "G", "k", "D", "move", "Xbox360", "key", "S", "Yes", "No"},
        {"4", "", "", "k", "D", "", "Unknown", "", "", "1.0", "-"}}},
      {"oa translations", oa::translation_headers(), oa::translation_rows(translations),
       {{"1", "en", "", "", "\"RPG\""}, {"2", "zh", "名", "S", "[\"A\",\"B\"]"}}},
      {"oa pending", oa::pending_headers(), oa::pending_rows(pending),
       {{"1", "k", "-", "-"}, {"2", "c", "G", ""}}},
  });
}

TEST(CloudTables, ValueCellText) {
  using O = std::optional<json>;
  EXPECT_EQ(oa::json_value_cell_text(std::nullopt), "-");
  EXPECT_EQ(oa::json_value_cell_text(O(true)), "Yes");
  EXPECT_EQ(oa::json_value_cell_text(O(json(1))), "Yes");
  EXPECT_EQ(oa::json_value_cell_text(O(json(std::int64_t{0}))), "No");
  EXPECT_EQ(oa::json_value_cell_text(O(json(-1))), "-1");
  EXPECT_EQ(oa::json_value_cell_text(O(json(nullptr))), "null");
  EXPECT_EQ(oa::json_value_cell_text(O(json(1.0))), "1.0");
  EXPECT_EQ(oa::json_value_cell_text(O(json::object({{"b", 1}, {"a", "x"}}))), "{\"a\":\"x\",\"b\":1}");
}

TEST(CloudTables, ReadySubsetKeepsReadyAndUnmarkedInOrder) {
  std::vector<api_oa::GameSkillBulkItem> items(5);
  items[0].skill_key = "a";
  items[0].status = "ready";
  items[1].skill_key = "b";
  items[1].status = "needs_review";
  items[2].skill_key = "c";
  items[3].skill_key = "d";
  items[3].status = "ready ";
  items[4].skill_key = "e";
  items[4].status = "Ready";
  auto ready = oa::ready_subset(items);
  ASSERT_EQ(ready.size(), 2u);
  EXPECT_EQ(ready[0].skill_key, "a");
  EXPECT_EQ(ready[1].skill_key, "c");
}

TEST_F(DetailAndReport, EmptyListPrintsNoResultsAndNoHeader) {
  auto o = capture([&] {
    zv::cli::app::output::Sink(false).print_table(oa::pending_headers(), oa::pending_rows({}));
    return 0;
  });
  EXPECT_EQ(o.out, dim("(no results)"));
}

}  // namespace cloud_tables_test
}  // namespace zv::cli::commands::actionset
