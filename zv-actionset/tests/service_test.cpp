#include <zv/actionset/service.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/actionset/files.hpp>

namespace zv::actionset::service {
namespace service_test {

using nlohmann::json;
using zv::codec::mutation::PatchOpKind;
using O = std::optional<std::string>;

ActionSetConfig record(std::int64_t id, O name, std::string key) {
  ActionSetConfig c;
  c.id = id;
  c.name = std::move(name);
  c.config_key = std::move(key);
  return c;
}

TEST(ActionSetIds, ReadAndPick) {
  struct Case {
    const char* why;
    std::string_view text;
    std::optional<std::int64_t> id;
  };
  const Case cases[] = {
      {"plain", "12", 12},
      {"leading plus", "+12", 12},
      {"leading zero", "012", 12},
      {"negative numbers read", "-3", -3},
      {"letters are refused", "abc", std::nullopt},
      {"empty text is refused", "", std::nullopt},
      {"a lone sign is refused", "-", std::nullopt},
      {"blank around the digits", " 12", std::nullopt},
      {"beyond 64 bits", "9223372036854775808", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(read_id(c.text), c.id);
  }
  EXPECT_EQ(invalid_id_message("a b"), "Invalid action set ID \"a b\".");

  std::vector<ActionSetConfig> list{record(7, O("first"), ""), record(12, O("a"), ""), record(12, O("b"), "")};
  auto chosen = find_action_set_by_id(list, 12);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->name, O("a")) << "the first in list order wins";
  EXPECT_FALSE(find_action_set_by_id(list, 99));
}

TEST(ActionSetRecords, DisplayRules) {
  struct NameCase {
    const char* why;
    O name;
    std::string key;
    std::string shown;
  };
  const NameCase names[] = {
      {"name wins", O("Mine"), "key", "Mine"},
      {"an empty name falls back to the key", O(""), "key", "key"},
      {"no name", std::nullopt, "key", "key"},
      {"neither", std::nullopt, "", "-"},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(display_name(record(1, c.name, c.key)), c.shown);
  }
  EXPECT_EQ(game_display_name(O(""), O("En"), O("G")), "En");
  EXPECT_EQ(game_display_name(std::nullopt, std::nullopt, O("")), "-");

  const std::pair<std::int64_t, std::string_view> devices[] = {
      {0, "None"}, {1, "KBM"}, {2, "NSPro"}, {3, "Xbox360"}, {7, "Unknown"}, {-1, "Unknown"}};
  for (const auto& [type, text] : devices) EXPECT_EQ(device_name(type), text) << type;

  ActionSetConfig c = record(5, std::nullopt, "");
  c.device_type = 7;
  c.is_active = 0;
  c.isActive = true;
  auto rows = action_set_rows({c});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"5", "-", "-", "Unknown", "Yes", "0", "0"}));
}

TEST(ActionSetRecords, GameFilter) {
  ActionSetConfig a = record(1, O("a"), "");
  a.english_name = "the zelda game";
  ActionSetConfig b = record(2, O("b"), "");
  b.game_name = "Mario";
  ActionSetConfig c = record(3, O("c"), "");
  c.chinese_name = "ÄRGER";
  std::vector<ActionSetConfig> list{a, b, c};
  auto ids = [](const std::vector<ActionSetConfig>& l) {
    std::vector<std::int64_t> out;
    for (const auto& r : l) out.push_back(r.id);
    return out;
  };
  EXPECT_EQ(ids(filter_by_game(list, "ZELDA")), std::vector<std::int64_t>{1}) << "English name, game name absent";
  EXPECT_EQ(ids(filter_by_game(list, "")), (std::vector<std::int64_t>{1, 2, 3})) << "empty filter keeps all";
  EXPECT_EQ(ids(filter_by_game(list, "är")), std::vector<std::int64_t>{3}) << "full Unicode lower case";
  EXPECT_TRUE(filter_by_game(list, "halo").empty());
}

TEST(ActionSetArgs, DeviceTypeParser) {
  const std::pair<std::string_view, int> accepted[] = {
      {"0", 0}, {"none", 0}, {"1", 1}, {"kbm", 1}, {"keyboardMouse", 1}, {"keyboard_mouse", 1},
      {"2", 2}, {"nspro", 2}, {"nsPro", 2}, {"ns_pro", 2}, {"ns_pro_controller", 2},
      {"3", 3}, {"xbox", 3}, {"xbox360", 3}};
  for (const auto& [text, type] : accepted) EXPECT_EQ(parse_device_type_arg(text), type) << text;
  for (std::string_view bad : {"XBOX", "KBM", "4", " 1", "", "+1"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_device_type_arg(bad).error(),
              "Invalid device type \"" + std::string(bad) +
                  "\". Valid: 0|1|2|3|none|kbm|keyboard_mouse|nspro|xbox|xbox360");
  }
}

TEST(ActionSetExport, DocumentAndInputShapes) {
  using namespace std::chrono;
  EXPECT_EQ(export_timestamp(system_clock::time_point(milliseconds(1700000000042))), "1700000000.042");
  EXPECT_EQ(export_timestamp(system_clock::time_point(milliseconds(-5))), "0.000");

  ActionSetConfig c = record(12, std::nullopt, "Key");
  c.device_type = 2;
  c.game_name = "G";
  json groups = json::array({json{{"name", "X"}}});
  json doc = build_export_document(c, groups, "1.000");
  EXPECT_EQ(doc.dump(), R"({"_meta":{"device_name":"NSPro","device_type":2,"exported_at":"1.000","game":"G","id":12,)"
                        R"("name":"Key"},"actionGroups":[{"name":"X"}]})");
  EXPECT_EQ(extract_action_groups(doc), groups) << "an export file reads back";
  EXPECT_EQ(extract_action_groups(groups), groups) << "a bare array";
  EXPECT_FALSE(extract_action_groups(json{{"other", 1}}));
  EXPECT_FALSE(extract_action_groups(json{{"actionGroups", json::object()}}));
  EXPECT_FALSE(extract_action_groups(json("text")));
}

class PatchFile : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove(path); }
  std::string write(const std::string& text) {
    std::ofstream(path) << text;
    return path.string();
  }
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("zv-patch-" + std::to_string(::getpid()) + ".json");
};

TEST_F(PatchFile, CollectOperations) {
  auto one = collect_patch_ops(O("replace"), O("/0/name"), std::nullopt, O("true"), std::nullopt);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].op, PatchOpKind::replace);
  EXPECT_EQ((*one)[0].value, json("true")) << "--value is always a string";
  auto typed = collect_patch_ops(O("add"), O("/-"), O("true"), std::nullopt, std::nullopt);
  EXPECT_EQ((*typed)[0].value, json(true));
  EXPECT_FALSE(collect_patch_ops(O("remove"), O("/0"), std::nullopt, std::nullopt, std::nullopt)->at(0).value);

  struct Bad {
    const char* why;
    O op, path, value_json, value;
    std::string message;
  };
  const Bad bad[] = {
      {"no op", std::nullopt, O("/a"), std::nullopt, std::nullopt, "--op is required unless --patch-file is used"},
      {"op is case-sensitive", O("Add"), O("/a"), std::nullopt, std::nullopt,
       "Invalid patch op \"Add\". Valid: add, replace, remove"},
      {"no path", O("add"), std::nullopt, std::nullopt, std::nullopt, "--path is required unless --patch-file is used"},
      {"both values", O("add"), O("/a"), O("1"), O("1"), "Use only one of --value-json or --value."},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(collect_patch_ops(c.op, c.path, c.value_json, c.value, std::nullopt).error(), c.message);
  }
  auto broken = collect_patch_ops(O("add"), O("/a"), O("{"), std::nullopt, std::nullopt);
  EXPECT_TRUE(broken.error().starts_with("Invalid --value-json: ")) << broken.error();

  // The file decides alone: the options are not even checked.
  auto file_ops = collect_patch_ops(O("bogus"), std::nullopt, std::nullopt, std::nullopt,
                                    write(R"([{"op":"add","path":"/-","value":{}},{"op":"remove","path":"/0","x":1}])"));
  ASSERT_TRUE(file_ops) << file_ops.error();
  EXPECT_EQ(file_ops->size(), 2u);
  EXPECT_TRUE(collect_patch_ops(std::nullopt, std::nullopt, std::nullopt, std::nullopt, write("[]"))->empty());

  const std::pair<std::string, std::string> bad_files[] = {
      {"3", "Patch file must contain an object or an array of objects."},
      {"[1]", "Patch entry must be an object."},
      {R"({"path":"/a"})", "Patch entry missing string field \"op\"."},
      {R"({"op":"add"})", "Patch entry missing string field \"path\"."},
      {R"([{"op":"add","path":"/a"},{"op":"Add","path":"/a"}])", "Invalid patch op \"Add\". Valid: add, replace, remove"},
  };
  for (const auto& [text, message] : bad_files) {
    SCOPED_TRACE(text);
    EXPECT_EQ(collect_patch_ops(std::nullopt, std::nullopt, std::nullopt, std::nullopt, write(text)).error(), message);
  }
  EXPECT_TRUE(collect_patch_ops(std::nullopt, std::nullopt, std::nullopt, std::nullopt, write("{"))
                  .error()
                  .starts_with("Invalid patch JSON: "));
  EXPECT_TRUE(collect_patch_ops(std::nullopt, std::nullopt, std::nullopt, std::nullopt, O("/nonexistent/p.json"))
                  .error()
                  .starts_with("Cannot read patch file: "));
}

TEST(ActionSetEdits, SetActionOptions) {
  ActionEditTexts t{.group = "G", .action = "A"};
  t.enable = t.disable = true;
  EXPECT_EQ(action_flag_conflict(t), "Cannot use --enable and --disable together.");
  t.disable = false;
  t.keyboard_enable = t.keyboard_disable = true;
  EXPECT_EQ(action_flag_conflict(t), "Cannot use --keyboard-enable and --keyboard-disable together.");
  t.keyboard_disable = false;
  EXPECT_FALSE(action_flag_conflict(t));

  t.keys = "26, 44";
  t.press_type = "duration";
  t.sensitivity = "1.5";
  t.press_duration = "250";
  auto edit = build_action_edit(t);
  ASSERT_TRUE(edit) << edit.error();
  EXPECT_EQ(edit->key_codes, (std::vector<std::int32_t>{26, 44}));
  EXPECT_EQ(edit->enabled, true);
  EXPECT_EQ(edit->keyboard_enabled, true);
  EXPECT_EQ(edit->press_type, zv::codec::mutation::PressType::duration);
  EXPECT_EQ(edit->press_duration, 250);
  EXPECT_EQ(edit->sensitivity, 1.5);

  struct Bad {
    const char* why;
    O keys, press_type, sensitivity, press_duration;
    std::string message;
  };
  const Bad bad[] = {
      {"a key name", O("W,Space"), {}, {}, {}, "Invalid key code: \"W\""},
      {"an empty key list", O(""), {}, {}, {}, "Invalid key code: \"\""},
      {"a key beyond 32 bits", O("1,4294967296"), {}, {}, {}, "Invalid key code: \"4294967296\""},
      {"press types are case-sensitive", {}, O("Click"), {}, {},
       "Invalid pressType \"Click\". Valid: click, press, repeated, duration"},
      {"sensitivity not a number", {}, {}, O("high"), {}, "Invalid sensitivity: \"high\""},
      {"sensitivity not finite", {}, {}, O("nan"), {}, "Invalid sensitivity: \"nan\""},
      {"press duration with a fraction", {}, {}, {}, O("1.5"), "Invalid press duration: \"1.5\""},
      {"keys are read first", O("x"), O("Click"), {}, {}, "Invalid key code: \"x\""},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.why);
    ActionEditTexts b{.group = "G", .action = "A", .keys = c.keys, .press_type = c.press_type,
                      .sensitivity = c.sensitivity, .press_duration = c.press_duration};
    EXPECT_EQ(build_action_edit(b).error(), c.message);
  }

  EXPECT_EQ(*parse_optional_number("target-value", std::nullopt), std::optional<double>{});
  EXPECT_EQ(*parse_optional_number("target-value", O("-0.5")), std::optional<double>{-0.5});
  EXPECT_EQ(parse_optional_number("target-value", O("abc")).error(), "Invalid --target-value: \"abc\"");
  EXPECT_EQ(parse_optional_number("target-vector-x", O("inf")).error(), "Invalid --target-vector-x: \"inf\"");
}

TEST(ActionSetRequests, WriteBackAndMetadata) {
  ActionSetConfig c = record(12, O("Shown"), "");
  c.introduction = "";
  EXPECT_EQ(writeback_config_key(c), "Shown") << "an empty key falls back to the name";
  c.name.reset();
  EXPECT_EQ(writeback_config_key(c), "");
  c.config_key = "Key";
  EXPECT_EQ(writeback_config_key(c), "Key");

  auto changes = writeback_changes(c, "SHARE");
  EXPECT_EQ(changes.config_value, O("SHARE"));
  EXPECT_EQ(changes.introduction, O("")) << "introduction is always sent";
  EXPECT_FALSE(changes.url);
  EXPECT_FALSE(changes.game_name);

  c.name = "Same";
  c.game_id = 5;
  struct Case {
    const char* why;
    MetaEdit edit;
    std::optional<MetaRefusal> refusal;
  };
  const Case cases[] = {
      {"the same name passes", {.name = O("Same")}, std::nullopt},
      {"another name", {.name = O("New")}, MetaRefusal::rename},
      {"another game id", {.game_id = 6}, MetaRefusal::game_binding},
      {"a game name where the record has none", {.game_name = O("G")}, MetaRefusal::game_binding},
      {"the same game id passes", {.game_id = 5, .device_type = 0}, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    EXPECT_EQ(meta_refusal(c, k.edit), k.refusal);
  }
  auto meta = meta_changes(c, MetaEdit{.url = O("u")});
  EXPECT_EQ(meta.url, O("u"));
  EXPECT_EQ(meta.game_name, O("")) << "always sent, empty when the record has none";
  EXPECT_EQ(meta.device_type, 0);
  EXPECT_EQ(meta_changes(c, MetaEdit{.device_type = 3}).device_type, 3);
}

TEST(ActionSetRequests, CreateGame) {
  struct Case {
    const char* why;
    O game;
    std::optional<std::int64_t> game_id;
    O game_name;
    std::expected<CreateGame, std::string> result;
  };
  auto ok = [](std::int64_t id, std::string name, bool lookup) {
    return std::expected<CreateGame, std::string>(CreateGame{id, std::move(name), lookup});
  };
  const Case cases[] = {
      {"no game", {}, {}, {}, ok(0, "", false)},
      {"a numeric --game is looked up", O("42"), {}, {}, ok(42, "", true)},
      {"a given name avoids the lookup", O("42"), {}, O("Foo"), ok(42, "Foo", false)},
      {"a word is the game name", O("Zelda"), {}, O("Foo"), ok(0, "Zelda", false)},
      {"--game-id wins over --game", O("7"), 5, {}, ok(5, "", true)},
      {"--game-id 0 leaves --game in force", O("7"), 0, {}, ok(7, "", true)},
      {"a blank name is looked up", {}, 5, O("  "), ok(5, "  ", true)},
      {"negative ids are refused", {}, -3, {}, std::unexpected(std::string("game-id must be a positive number."))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = resolve_create_game(c.game, c.game_id, c.game_name);
    ASSERT_EQ(r.has_value(), c.result.has_value());
    if (!r) {
      EXPECT_EQ(r.error(), c.result.error());
      continue;
    }
    EXPECT_EQ(r->game_id, c.result->game_id);
    EXPECT_EQ(r->game_name, c.result->game_name);
    EXPECT_EQ(r->lookup, c.result->lookup);
  }
}

TEST(OfficialSkills, Selection) {
  auto item = [](std::int64_t id, std::string key, std::vector<std::string> aliases) {
    GameSkillItem i;
    i.skill_id = id;
    i.skill_key = std::move(key);
    i.aliases = std::move(aliases);
    return i;
  };
  std::vector<GameSkillItem> items{item(1, "jump", {"leap"}), item(2, "dash", {"jump2"}), item(3, "leap", {}),
                                   item(4, "roll", {}), item(4, "roll2", {})};
  struct Case {
    const char* why;
    std::optional<std::int64_t> id;
    O key;
    std::expected<std::int64_t, std::string> result;
  };
  const std::string none = "No matching official skill found.";
  const std::string many = "Multiple official skills matched; use --skill-id.";
  const Case cases[] = {
      {"by key", {}, O("jump"), 1},
      {"by alias", {}, O("jump2"), 2},
      {"an alias of one and the key of another", {}, O("leap"), std::unexpected(many)},
      {"case counts", {}, O("JUMP"), std::unexpected(none)},
      {"nothing is trimmed", {}, O(" jump"), std::unexpected(none)},
      {"by id", 3, {}, 3},
      {"two items with one id", 4, {}, std::unexpected(many)},
      {"neither", {}, {}, std::unexpected(none)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = select_official_skill(items, c.id, c.key);
    ASSERT_EQ(r.has_value(), c.result.has_value());
    if (r) {
      EXPECT_EQ(r->skill_id, *c.result);
    } else {
      EXPECT_EQ(r.error(), c.result.error());
    }
  }
}

TEST(CommunityRules, PagerLineGameIdAndOverwriteTarget) {
  EXPECT_EQ(page_line(2, 3, 45), "Page 2 of 3 (45 total)");
  EXPECT_FALSE(page_line(1, 0, 0)) << "no page line without pages";

  const std::pair<std::string_view, std::optional<std::int64_t>> ids[] = {
      {"+7", 7}, {"-0", 0}, {"0", 0}, {"-1", std::nullopt}, {"7a", std::nullopt}, {"", std::nullopt}};
  for (const auto& [text, id] : ids) {
    SCOPED_TRACE(text);
    auto r = parse_for_game_id(text);
    if (id) {
      EXPECT_EQ(r, *id);
    } else {
      EXPECT_EQ(r.error(), "game_id must be a number.");
    }
  }

  SharedActionSet shared;
  shared.game_id = 0;
  shared.game_name = "Foo Game";
  ActionSetConfig other_game = record(1, O("Set"), "");
  other_game.game_id = 9;
  ActionSetConfig old_style = record(2, O("Set"), "");
  old_style.game_name = "foo game";
  ActionSetConfig unnamed_game = record(3, O("Set"), "");
  std::vector<ActionSetConfig> mine{other_game, old_style, unnamed_game};
  EXPECT_EQ(find_own_action_set_by_name(mine, "Set", shared)->id, 2) << "game id 0: names ignoring case";
  shared.game_name.reset();
  EXPECT_EQ(find_own_action_set_by_name(mine, "Set", shared)->id, 3) << "absent names count as empty";
  shared.game_id = 9;
  EXPECT_EQ(find_own_action_set_by_name(mine, "Set", shared)->id, 1);
  EXPECT_FALSE(find_own_action_set_by_name(mine, "set", shared)) << "the name is byte-exact";
}

TEST(LocalFiles, BoundedReadAndAtomicWrite) {
  auto dir = std::filesystem::temp_directory_path() / ("zv-files-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::resize_file((std::ofstream(dir / "big.json"), dir / "big.json"), (1 << 16) + 1);
  EXPECT_EQ(files::read_text_file(dir / "big.json", 1 << 16).error(), "File too large");
  EXPECT_EQ(files::read_text_file("/dev/zero", 1 << 16).error(), "a character device, not a regular file");
  auto path = dir / "out.json";
  ASSERT_TRUE(files::write_file_atomic(path, "one"));
  std::filesystem::permissions(path, std::filesystem::perms(0640));
  ASSERT_TRUE(files::write_file_atomic(path, "two"));
  EXPECT_EQ(*files::read_text_file(path, 100), "two");
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640)) << "a replaced file keeps its mode";
  std::ofstream(dir / "bad.txt") << "\xff\xfe";
  EXPECT_FALSE(files::read_text_file(dir / "bad.txt", 100));
  EXPECT_FALSE(files::write_file_atomic(dir / "missing" / "x.json", "x"));
  std::filesystem::remove_all(dir);
}

}  // namespace service_test
}  // namespace zv::actionset::service
