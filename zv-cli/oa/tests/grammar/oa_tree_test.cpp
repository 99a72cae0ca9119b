#include <gtest/gtest.h>

#include <zv/cli/oa/grammar/cloud/oa_tree.hpp>
#include <zv/cli/testing/row_record.hpp>

namespace oa_tree_test {

namespace oa = zv::cli::commands::oa;
using Refusal = zv::cli::testing::LineRefusal;
using zv::cli::testing::RowFamily;

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

const RowFamily oa_family("oa");

TEST(Oa, DefinitionIsSound) {
  auto faults = zv::args::check_definition(oa_family.root());
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST(Oa, Tree) {
  EXPECT_EQ(oa_family.chosen({"status"}), "oa status");
  auto gl = oa_family.get<oa::read_games_list>({"games", "list"});
  EXPECT_EQ(gl.page, 1u);
  EXPECT_EQ(gl.size, 20u);
  gl = oa_family.get<oa::read_games_list>({"games", "list", "--size", "100", "--page", "3"});
  EXPECT_EQ(gl.page, 3u);
  EXPECT_EQ(gl.size, 100u);
  EXPECT_EQ(oa_family.get<oa::read_games_list>({"games", "list", "--page=+2"}).page, 2u);

  auto sl = oa_family.get<oa::read_skills_list>({"game-skills", "list"});
  EXPECT_EQ(sl.page, 1u);
  EXPECT_EQ(sl.size, 50u);
  EXPECT_FALSE(sl.include_hidden || sl.game_id || sl.device_type || sl.keyword);
  EXPECT_EQ(oa_family.get<oa::read_skills_list>({"game-skills", "list", "--device-type", "7", "--game-id", "154"})
                .device_type,
            7);
  EXPECT_EQ(oa_family.get<oa::read_pending_id>({"pending", "approve", "12"}).id, 12);
  EXPECT_EQ(oa_family.get<oa::read_pending_id>({"pending", "approve", "--", "-5"}).id, -5);
  EXPECT_EQ(oa_family.chosen({"pending", "approve", "12"}), "oa pending approve");
  EXPECT_EQ(oa_family.chosen({"pending", "list"}), "oa pending list");

  auto ins = oa_family.get<oa::read_games_insert>({"games", "insert", "--name", "Foo"});
  EXPECT_EQ(ins.name, "Foo");
  EXPECT_FALSE(ins.fields.category || ins.fields.release_timestamp || ins.fields.visible || ins.fields.hidden);
  auto up = oa_family.get<oa::read_games_update>({"games", "update", "--category", "pc", "154", "--visible", "--genres",
                                                  "RPG, Adventure", "--chinese-name", "", "--release-timestamp=-1"});
  EXPECT_EQ(up.game_id, 154);
  EXPECT_FALSE(up.name);
  EXPECT_EQ(up.fields.category, "pc");
  EXPECT_TRUE(up.fields.visible);
  EXPECT_FALSE(up.fields.hidden);
  EXPECT_EQ(up.fields.genres, "RPG, Adventure");
  EXPECT_EQ(up.fields.chinese_name, "");
  EXPECT_EQ(up.fields.release_timestamp, -1);

  auto tu = oa_family.get<oa::read_translations_upsert>(
      {"game-translations", "upsert", "7", "zh-CN", "--genres-display", "Racing,Party"});
  EXPECT_EQ(tu.game_id, 7);
  EXPECT_EQ(tu.locale, "zh-CN");
  EXPECT_EQ(tu.genres_display, "Racing,Party");
  EXPECT_FALSE(oa_family.get<oa::read_translations_coverage>({"game-translations", "coverage"}).locale);
  auto ss = oa_family.get<oa::read_skills_sync>({"game-skills", "sync", "m.json", "--dry-run", "-y"});
  EXPECT_TRUE(ss.dry_run && ss.yes);
  auto sh = oa_family.get<oa::read_skills_scaffold_hot>(
      {"game-skills", "scaffold-hot", "-o", "out.json", "--pc", "--zelda-nspro"});
  EXPECT_TRUE(sh.pc && sh.zelda_nspro);

  auto ha = oa_family.get<oa::read_hot_add>({"hot-games", "add", "154"});
  EXPECT_FALSE(ha.default_config_id || ha.sort_order || ha.visible || ha.hidden);
  EXPECT_EQ(oa_family.get<oa::read_hot_update>({"hot-games", "update", "7", "--sort-order=-3"}).sort_order, -3);

  int status = -1;
  std::string help = oa_family.output({"--help"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(contains(help, "  zentravoke oa hot-games sync hot-games.json")) << help;
  help = oa_family.output({"games", "--help"}, &status);
  EXPECT_EQ(status, 0);

  const Refusal refused[] = {
      {"oa alone", {}, "Usage:"},
      {"games alone", {"games"}, "Usage:"},
      {"status takes nothing", {"status", "1"}, "unexpected argument '1'"},
      {"unknown nested word", {"games", "delete"}, "'delete'"},
      {"approve a word", {"pending", "approve", "x"}, "invalid value 'x'"},
      {"negative id as a separate word", {"pending", "approve", "-5"}, "unexpected argument '-5'"},
      {"negative page", {"games", "list", "--page=-1"}, "invalid value '-1'"},
      {"size above u32", {"games", "list", "--size", "4294967296"}, "invalid value"},
      {"device type above i32", {"game-skills", "list", "--device-type", "2147483648"}, "invalid value"},
      {"insert with a positional", {"games", "insert", "Foo"}, "unexpected argument 'Foo'"},
      {"upsert without locale", {"game-translations", "upsert", "7"}, "<LOCALE>"},
      {"scaffold without output", {"game-skills", "scaffold-hot", "--pc"}, "--output <OUTPUT>"},
      {"visible and hidden on update", {"games", "update", "154", "--hidden", "--visible"}, "cannot be used with"},
      {"visible and hidden on insert",
       {"games", "insert", "--name", "X", "--visible", "--hidden"},
       "cannot be used with"},
      {"visible and hidden on hot add", {"hot-games", "add", "154", "--visible", "--hidden"}, "cannot be used with"},
      {"timestamp beyond i64",
       {"games", "insert", "--name", "X", "--release-timestamp", "9223372036854775808"},
       "invalid value"},
      {"timestamp as a date", {"games", "insert", "--name", "X", "--release-timestamp", "2024-01-01"}, "invalid value"},
      {"sort order as a separate negative word",
       {"hot-games", "update", "7", "--sort-order", "-3"},
       "a value is required for"},
      {"hot sync without file", {"hot-games", "sync"}, "<FILE>"},
      {"genres twice", {"games", "update", "1", "--genres", "a", "--genres", "b"}, "cannot be used multiple times"},
  };
  for (const auto& c : refused) oa_family.refused(c);
}

}  // namespace oa_tree_test
