/*
 * Feeds command lines, given as lists of words, to three command families and checks what comes
 * out of the parse. A family's `get<reader>(words)` yields the typed record that the reader fills,
 * whose fields are compared with the words given. A line that must be turned away goes into a
 * `Refusal` table instead: a label, the words, and a piece of the message expected back, which
 * `refused` checks. The families are built once at namespace scope and shared, as constants, by
 * the tests.
 */
#include <gtest/gtest.h>

#include <zv/cli/actionset/grammar/cloud/actionset_tree.hpp>
#include <zv/cli/actionset/grammar/community.hpp>
#include <zv/cli/actionset/grammar/my_games.hpp>

#include <zv/cli/testing/row_record.hpp>

namespace actionset_tree_test {

namespace as = zv::cli::commands::actionset;
namespace mg = zv::cli::commands::actionset::my_games;
namespace cm = zv::cli::commands::actionset::community;
using Refusal = zv::cli::testing::LineRefusal;
using zv::cli::testing::RowFamily;

const RowFamily actionset("actionset");
const RowFamily my_games("my-games");
const RowFamily community("community");

TEST(CloudTrees, DefinitionsAreSound) {
  // The faults are printed on failure, and `EXPECT` lets the loop go on, so one run shows what is
  // wrong in all three trees.
  for (const auto& root : {actionset.root(), my_games.root(), community.root()}) {
    auto faults = zv::args::check_definition(root);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  }
}

TEST(Actionset, ListingViewingFiles) {
  // An option left out and an option given as empty text are different results: the first leaves
  // `game` without a value, the second holds "". A reader that folded them together would fail on
  // one of these two lines.
  EXPECT_FALSE(actionset.get<as::read_list>({"list"}).game);
  EXPECT_EQ(actionset.get<as::read_list>({"list", "--game", ""}).game, "");
  // The same line in two orders, to hold that flags may stand before or after the positional id
  // without being taken for it.
  auto a = actionset.get<as::read_show>({"show", "42", "--decode", "--verbose"});
  auto b = actionset.get<as::read_show>({"show", "--verbose", "42", "--decode"});
  EXPECT_EQ(a.id, "42");
  EXPECT_EQ(b.id, "42");
  EXPECT_TRUE(a.decode && a.verbose && b.decode && b.verbose);
  // The id is kept as text and "abc" passes, so code that needs a number can't rely on the parse
  // having checked it.
  EXPECT_EQ(actionset.get<as::read_show>({"show", "abc"}).id, "abc");
  // The short form with a separate word and the long form with `=` must fill the same field. The
  // vector type is spelled out because a range-for can't deduce it from nested braces.
  for (auto words : {std::vector<std::string>{"export", "42", "-o", "out.json"},
                     std::vector<std::string>{"export", "42", "--output=out.json"}})
    EXPECT_EQ(actionset.get<as::read_export>(words).output, "out.json");
  EXPECT_FALSE(actionset.get<as::read_export>({"export", "42"}).output);
  auto im = actionset.get<as::read_import>({"import", "42", "a.json", "-y"});
  EXPECT_EQ(im.file, "a.json");
  EXPECT_TRUE(im.yes);
  auto sg = actionset.get<as::read_sync_games>({"sync-games", "--dry-run", "-y"});
  EXPECT_TRUE(sg.dry_run && sg.yes);
  EXPECT_EQ(actionset.get<as::read_validate>({"validate", "a.json"}).file, "a.json");

  // A value that starts with a hyphen isn't taken from a separate word: `--game -x` is refused as
  // an option lacking its value, not as a bad value. Where the expected piece is just a name, as
  // "dry-run", the rest of the message is left open.
  const Refusal refused[] = {
      {"import without FILE", {"import", "42"}, "<FILE>"},
      {"validate with two files", {"validate", "a.json", "b.json"}, "unexpected argument 'b.json'"},
      {"show with two ids", {"show", "1", "2"}, "unexpected argument '2'"},
      {"flag with a value", {"sync-games", "--dry-run=true"}, "dry-run"},
      {"option twice", {"list", "--game", "a", "--game", "b"}, "cannot be used multiple times"},
      {"yes twice", {"import", "1", "f", "-y", "-y"}, "cannot be used multiple times"},
      {"hyphen value as a separate word", {"list", "--game", "-x"}, "a value is required for"},
      {"missing value", {"export", "42", "-o"}, "a value is required"},
  };
  for (const auto& c : refused) actionset.refused(c);
}

TEST(Actionset, MappingEdits) {
  auto sa = actionset.get<as::read_set_action>({"set-action", "42", "--group", "FullBodyActions", "--action", "Jump"});
  EXPECT_EQ(sa.group, "FullBodyActions");
  EXPECT_EQ(sa.action, "Jump");
  // What the user didn't name must read as absent, not as some default, so that the record tells
  // which parts of the mapping were mentioned.
  EXPECT_FALSE(sa.keys || sa.press_type || sa.sensitivity || sa.press_duration);
  EXPECT_FALSE(sa.enable || sa.disable || sa.keyboard_enable || sa.keyboard_disable || sa.yes);
  // The parse takes opposites together and sets both flags, so choosing between `--enable` and
  // `--disable` is left to whoever uses the record. Sensitivity and duration stay text, which is
  // why "abc" passes; the negative duration passes because `=` attaches it, while the table below
  // has the same "-2" refused as a separate word.
  sa = actionset.get<as::read_set_action>({"set-action", "42", "--group", "G", "--action", "A", "--enable", "--disable",
                                           "--keys", "W,Space", "--press-type", "hold", "--sensitivity", "abc",
                                           "--press-duration=-2"});
  EXPECT_TRUE(sa.enable && sa.disable);
  EXPECT_EQ(sa.keys, "W,Space");
  EXPECT_EQ(sa.press_type, "hold");
  EXPECT_EQ(sa.sensitivity, "abc");
  EXPECT_EQ(sa.press_duration, "-2");

  auto p = actionset.get<as::read_patch>({"patch", "42", "--patch-file", "ops.json"});
  EXPECT_EQ(p.patch_file, "ops.json");
  EXPECT_FALSE(p.op || p.path || p.value_json || p.value);
  // The JSON arrives as the text typed, braces and quotes included, not as a parsed value.
  p = actionset.get<as::read_patch>({"patch", "42", "--op", "replace", "--path", "/1/x", "--value-json", "{\"x\":1}"});
  EXPECT_EQ(p.value_json, "{\"x\":1}");
  // A patch with neither a file nor an operation still parses; the grammar doesn't demand one of
  // the two.
  EXPECT_FALSE(actionset.get<as::read_patch>({"patch", "42"}).op);

  auto j = actionset.get<as::read_set_joycon>({"set-joycon", "42", "--source", "leftStickUp", "--remove"});
  EXPECT_TRUE(j.remove);
  EXPECT_FALSE(j.target_type || j.target_code || j.target_value || j.target_vector_x || j.target_vector_y);
  // Vector parts are text like the other target fields, so "0" and "-1" come back as written, and
  // a given zero stays distinct from an absent part.
  j = actionset.get<as::read_set_joycon>({"set-joycon", "42", "--source", "rightStickUp", "--target-type",
                                          "keyboardMouse", "--target-code", "mouse:moveUp", "--target-vector-x=0",
                                          "--target-vector-y=-1"});
  EXPECT_EQ(j.target_vector_x, "0");
  EXPECT_EQ(j.target_vector_y, "-1");

  const Refusal refused[] = {
      {"set-action without --action", {"set-action", "42", "--group", "G"}, "--action <ACTION>"},
      {"set-action without ID", {"set-action", "--group", "G", "--action", "A"}, "<ID>"},
      {"negative duration as a separate word",
       {"set-action", "42", "--group", "G", "--action", "A", "--press-duration", "-2"},
       "a value is required for"},
      {"keys twice", {"set-action", "42", "--group", "G", "--action", "A", "--keys", "W", "--keys", "S"},
       "cannot be used multiple times"},
      {"set-joycon without --source", {"set-joycon", "42", "--target-type", "k", "--target-code", "c"},
       "--source <SOURCE>"},
      {"remove with a value", {"set-joycon", "42", "--source", "s", "--remove=true"}, "remove"},
  };
  for (const auto& c : refused) actionset.refused(c);
}

TEST(Actionset, MetadataSkillsLifecycle) {
  auto m = actionset.get<as::read_set_meta>({"set-meta", "42", "--introduction", "Arena"});
  EXPECT_EQ(m.introduction, "Arena");
  EXPECT_FALSE(m.name || m.url || m.game_id || m.game_name || m.device_type || m.yes);
  // Here the game id is a signed integer, not text: "+5" reads as 5, and -3 is accepted once `=`
  // attaches it. No lower bound is applied at this stage.
  EXPECT_EQ(actionset.get<as::read_set_meta>({"set-meta", "42", "--game-id", "17"}).game_id, 17);
  EXPECT_EQ(actionset.get<as::read_set_meta>({"set-meta", "42", "--game-id=-3"}).game_id, -3);
  EXPECT_EQ(actionset.get<as::read_set_meta>({"set-meta", "42", "--game-id=+5"}).game_id, 5);
  EXPECT_EQ(actionset.get<as::read_set_meta>({"set-meta", "42", "--device-type", "kbm"}).device_type, "kbm");

  auto s = actionset.get<as::read_apply_skill>(
      {"apply-skill", "42", "--group", "HandActions", "--action", "Punch", "--skill-key", "punch_combo"});
  EXPECT_EQ(s.skill_key, "punch_combo");
  EXPECT_FALSE(s.skill_id || s.game_id || s.device_type || s.locale || s.category);
  // Skill id and skill key don't exclude each other, and the group and action are needed beside
  // them. The id is converted to a number while the key stays text.
  s = actionset.get<as::read_apply_skill>(
      {"apply-skill", "42", "--group", "G", "--action", "A", "--skill-id", "3", "--skill-key", "k"});
  EXPECT_EQ(s.skill_id, 3);

  auto c = actionset.get<as::read_create>({"create", "--name", "Racing"});
  // `create` fills in device type "1" when none is given, whereas `set-meta` and `apply-skill`
  // leave theirs empty. Giving those two the same default would make the checks for absence above
  // fail.
  EXPECT_EQ(c.device_type, "1");
  EXPECT_FALSE(c.game || c.game_id || c.game_name || c.introduction || c.url);
  c = actionset.get<as::read_create>(
      {"create", "--name", "Racing", "--device-type", "3", "--game-id", "12", "--game-name", "Kart"});
  EXPECT_EQ(c.device_type, "3");
  EXPECT_EQ(c.game_id, 12);
  EXPECT_EQ(c.game_name, "Kart");

  EXPECT_EQ(actionset.get<as::read_record_play>({"record-play", "42", "--duration-sec", "90"}).duration_sec, 90);
  // Zero and negative durations parse, so the number in the record may be below 1.
  EXPECT_EQ(actionset.get<as::read_record_play>({"record-play", "42", "--duration-sec", "0"}).duration_sec, 0);
  EXPECT_EQ(actionset.get<as::read_record_play>({"record-play", "42", "--duration-sec=-10"}).duration_sec, -10);
  EXPECT_TRUE(actionset.get<as::read_delete>({"delete", "42", "-y"}).yes);
  EXPECT_TRUE(actionset.get<as::read_delete>({"delete", "42", "--yes"}).yes);
  EXPECT_EQ(actionset.get<as::read_activate>({"activate", "42"}).id, "42");
  EXPECT_EQ(actionset.get<as::read_share>({"share", "42"}).id, "42");

  // Conversion failures are kept apart from missing values. 9223372036854775808 is one more than
  // the largest signed 64-bit integer, so it must be refused rather than wrap round; `--skill-id=`
  // does give a value, an empty one, and fails as no number. `-y` and `--yes` count as the same
  // flag, so using both is a repeat.
  const Refusal refused[] = {
      {"game id with letters", {"set-meta", "42", "--game-id", "7x"}, "invalid value '7x'"},
      {"fractional duration", {"record-play", "42", "--duration-sec", "1.5"}, "invalid value '1.5'"},
      {"empty skill id", {"apply-skill", "42", "--group", "G", "--action", "A", "--skill-id="}, "invalid value"},
      {"game id beyond i64", {"set-meta", "42", "--game-id", "9223372036854775808"}, "invalid value"},
      {"negative game id as a separate word", {"set-meta", "42", "--game-id", "-5"}, "a value is required for"},
      {"apply-skill without --action", {"apply-skill", "42", "--group", "HandActions"}, "--action <ACTION>"},
      {"create without --name", {"create"}, "--name <NAME>"},
      {"record-play without duration", {"record-play", "42"}, "--duration-sec <DURATION_SEC>"},
      {"yes given twice", {"delete", "42", "-y", "--yes"}, "cannot be used multiple times"},
      {"activate has no --yes", {"activate", "42", "-y"}, "unexpected argument '-y'"},
      {"create has no --id", {"create", "--name", "X", "--id", "3"}, "unexpected argument '--id'"},
  };
  for (const auto& r : refused) actionset.refused(r);
}

TEST(MyGames, Records) {
  // The default is 20, and both ends of the accepted range, 1 and 100, are tried here; the table
  // below tries 0 and 101, just outside it.
  EXPECT_EQ(my_games.get<mg::read_list>({"list"}).size, 20u);
  EXPECT_EQ(my_games.get<mg::read_list>({"list", "--size", "100"}).size, 100u);
  EXPECT_EQ(my_games.get<mg::read_list>({"list", "--size=1"}).size, 1u);
  auto a = my_games.get<mg::read_add>({"add", "--game-id", "123"});
  EXPECT_EQ(a.game_id, 123);
  EXPECT_FALSE(a.added_via);
  EXPECT_EQ(my_games.get<mg::read_add>({"add", "--game-id", "123", "--added-via", "scan"}).added_via, "scan");
  EXPECT_EQ(my_games.get<mg::read_remove>({"remove", "--game-id=-7"}).game_id, -7);
  // The config id is text and comes back exactly as typed: "null" and "NULL" keep their case, and
  // "0" isn't turned into an absent value.
  for (const char* id : {"null", "NULL", "42", "0"})
    EXPECT_EQ(my_games.get<mg::read_bind_action>({"bind-action", "--game-id", "5", "--config-id", id}).config_id, id);
  auto s = my_games.get<mg::read_sync>({"sync-from-actionsets", "--dry-run", "-y"});
  EXPECT_TRUE(s.dry_run && s.yes);

  // The size has two ways to fail: 0 and 101 are read and found out of range, while "-3" as a
  // separate word isn't taken as a value at all, so the message speaks of a missing one.
  const Refusal refused[] = {
      {"size 0", {"list", "--size", "0"}, "invalid value '0'"},
      {"size 101", {"list", "--size", "101"}, "1..=100"},
      {"size negative", {"list", "--size", "-3"}, "a value is required for"},
      {"size not a number", {"list", "--size", "ten"}, "invalid value 'ten'"},
      {"game id as a positional", {"add", "123"}, "unexpected argument '123'"},
      {"bind-action without game id", {"bind-action", "--config-id", "42"}, "--game-id <GAME_ID>"},
      {"game id not a number", {"remove", "--game-id", "1.5"}, "invalid value '1.5'"},
      {"yes twice", {"sync-from-actionsets", "-y", "--yes"}, "cannot be used multiple times"},
      {"undeclared option", {"list", "--game-id", "3"}, "unexpected argument '--game-id'"},
  };
  for (const auto& c : refused) my_games.refused(c);
}

TEST(Community, Records) {
  // `browse` and `games` are read by the same reader, so a change to its page or size defaults
  // reaches both commands.
  auto b = community.get<cm::read_page>({"browse"});
  EXPECT_EQ(b.page, 1u);
  EXPECT_EQ(b.size, 20u);
  // Page 0 is accepted although the default is 1; unlike the size, the page has no lower limit of
  // 1, so its user must be ready for 0.
  EXPECT_EQ(community.get<cm::read_page>({"browse", "--page", "0"}).page, 0u);
  EXPECT_EQ(community.get<cm::read_page>({"games", "--size", "100"}).size, 100u);
  // The two game ids differ in kind: `for-game` keeps its positional as text and takes "abc",
  // while `videos` converts its option to a number and refuses the same word in the table below.
  EXPECT_EQ(community.get<cm::read_for_game>({"for-game", "abc"}).game_id, "abc");
  EXPECT_EQ(community.get<cm::read_videos>({"videos", "--game-id", "7"}).game_id, 7);
  auto d = community.get<cm::read_download>({"download", "42", "--activate", "--overwrite"});
  EXPECT_TRUE(d.activate && d.overwrite);
  EXPECT_FALSE(d.name);
  EXPECT_EQ(community.get<cm::read_keyword>({"search", "hello"}).keyword, "hello");
  EXPECT_TRUE(community.get<cm::read_show>({"show", "9", "--decode"}).decode);

  // The page of -1 is tried both ways because the refusals differ: as a separate word it leaves
  // `--page` without a value, while attached with `=` it reaches the conversion and fails there as
  // an invalid value.
  const Refusal refused[] = {
      {"size 0", {"browse", "--size", "0"}, "invalid value '0'"},
      {"size 101", {"games", "--size", "101"}, "invalid value '101'"},
      {"negative page", {"browse", "--page", "-1"}, "a value is required for"},
      {"negative page attached", {"browse", "--page=-1"}, "invalid value '-1'"},
      {"videos game id not a number", {"videos", "--game-id", "abc"}, "invalid value 'abc'"},
      {"videos without game id", {"videos"}, "--game-id <GAME_ID>"},
      {"search without keyword", {"search"}, "<KEYWORD>"},
  };
  for (const auto& c : refused) community.refused(c);
}

}  // namespace actionset_tree_test
