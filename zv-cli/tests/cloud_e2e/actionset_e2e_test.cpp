// End-to-end: `actionset`, `community`, `games search` and `my-games` run as processes against
// the cloud stub holding state, so that what one command changes the next one sees.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/testkit/action_set_cloud.hpp>

#include "cloud_program.hpp"

namespace zv::cli::testing {
namespace actionset_e2e_test {

using nlohmann::json;
using zv::testkit::Origin;
using zv::testkit::StubReply;

class ActionSetProgram : public CloudProgram {
 protected:
  void SetUp() override {
    CloudProgram::SetUp();
    cloud.add_game(json{{"id", 42}, {"name", "Zelda"}, {"chineseName", "塞尔达"}, {"category", "rpg"},
                        {"website", "https://zelda.example"}});
    cloud.add_game(json{{"id", 43}, {"name", "Linkless"}});
  }

  // Creates an action set through the program; its id.
  std::int64_t create(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"actionset", "create", "--name", name};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    auto at = r.out.find("ID: ");
    return at == std::string::npos ? -1 : std::stoll(r.out.substr(at + 4));
  }

  std::string file(const std::string& name) { return (home / name).string(); }

  zv::testkit::ActionSetCloud cloud{stub};
};

TEST_F(ActionSetProgram, LibraryRoundTrip) {
  log_in();
  const auto id = create("Main", {"--game-id", "42", "--device-type", "kbm"});
  const std::string ids = std::to_string(id);
  auto stored = cloud.action_set(token, id);
  EXPECT_EQ(stored["game_name"], "Zelda") << "the name was looked up in the catalogue";
  EXPECT_EQ(stored["device_type"], 1);
  EXPECT_EQ(stored["introduction"], "");

  // list, text and JSON
  auto r = run({"actionset", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("| " + ids + " | Main | 塞尔达 | KBM    | No     | 0         | 0     |"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with(dim("1 action set(s)")));
  r = run({"actionset", "list", "--game", "ZELDA", "--json"});
  EXPECT_EQ(json::parse(r.out).size(), 1u);
  r = run({"as", "list", "--game", "mario"});
  EXPECT_EQ(r.out, dim("(no results)") + dim("0 action set(s)"));

  // show
  r = run({"actionset", "show", ids, "--decode"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(cyan("\nAction Set: Main") + dim("ID:          " + ids))) << r.out;
  EXPECT_NE(r.out.find(cyan("\nAction Groups:")), std::string::npos);
  EXPECT_NE(r.out.find("  FullBodyActions  "), std::string::npos) << r.out;
  r = run({"--json", "actionset", "show", ids, "--decode"});
  auto shown = json::parse(r.out);
  EXPECT_TRUE(shown.contains("actionGroups"));
  EXPECT_FALSE(shown.contains("config_value"));
  r = run({"actionset", "show", "abc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("Invalid action set ID \"abc\"."));
  r = run({"actionset", "show", "+999"});
  EXPECT_EQ(r.err, red("Action set with ID +999 not found."));

  // export: to stdout without -o, to a file with it
  r = run({"actionset", "export", ids});
  EXPECT_EQ(r.status, 0) << r.err;
  auto exported = json::parse(r.out);
  EXPECT_EQ(exported["_meta"]["name"], "Main");
  EXPECT_EQ(exported["actionGroups"].size(), 12u);
  const std::string path = file("main.json");
  r = run({"actionset", "export", ids, "-o", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, green("Exported 12 group(s) to: " + path) +
                       dim("Edit the file, then run: zentravoke actionset import " + ids + " " + path));
  EXPECT_EQ(json::parse(read_file(path))["_meta"]["id"], id);

  // edit the file, validate it, import it
  auto doc = json::parse(read_file(path));
  for (auto& group : doc["actionGroups"]) {
    if (group["name"] == "FullBodyActions") group["actions"][0]["enabled"] = true;
  }
  std::ofstream(path) << doc.dump(2);
  r = run({"actionset", "validate", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, green("Valid — 12 group(s) passed all checks."));
  r = run({"actionset", "validate", path, "--json"});
  EXPECT_EQ(r.out, "{\n  \"valid\": true,\n  \"errors\": []\n}\n");
  r = run({"actionset", "import", ids, path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, dim("Aborted.")) << "no terminal to ask on";
  r = run_console({"actionset", "import", ids, path}, {{"Upload 12 group(s) to action set " + ids, "n"}});
  EXPECT_EQ(r.out, dim("Aborted."));
  EXPECT_EQ(stub.calls(Origin::api, "/update-configuration-with-id"), 0u);
  r = run_console({"actionset", "import", ids, path}, {{"This will overwrite existing content. [y/N]", "y"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, green("Uploaded 12 group(s) to action set " + ids + "."));
  r = run({"--json", "actionset", "show", ids, "--decode"});
  bool enabled = false;
  auto after_import = json::parse(r.out);
  for (const auto& g : after_import["actionGroups"])
    if (g["name"] == "FullBodyActions") enabled = g["actions"][0]["enabled"] == true;
  EXPECT_TRUE(enabled) << "the next command sees the import";
  r = run({"actionset", "import", ids, file("missing.json"), "--yes"});
  EXPECT_EQ(r.err, red("File not found: " + file("missing.json")));

  // set-action asks before it checks; --yes skips the question
  r = run({"actionset", "set-action", ids, "--group", "fullbodyactions", "--action", "x", "--enable", "--disable"});
  EXPECT_EQ(r.err, red("Cannot use --enable and --disable together."));
  std::string first_action = doc["actionGroups"][3]["actions"][0]["name"];
  r = run_console({"actionset", "set-action", ids, "--group", "FullBodyActions", "--action", first_action, "--keys",
                   "26, 44", "--press-type", "duration"},
                  {{"Update action", "yes"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, green("Updated action \"" + first_action + "\" in group \"FullBodyActions\"."));
  r = run({"actionset", "show", ids, "--verbose"});
  EXPECT_NE(r.out.find("\n  FullBodyActions\n    ✓ " + first_action + "\n      keyCodes:  26 44\n      pressDur.: 500\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("actions enabled"), std::string::npos) << "no count lines with --verbose";
  r = run({"actionset", "set-action", ids, "--group", "NoSuch", "--action", "a", "--yes"});
  EXPECT_EQ(r.err, red("Group \"NoSuch\" not found"));

  // patch and set-joycon go through the write-back
  r = run({"actionset", "patch", ids, "--op", "replace", "--path", "/3/actions/0/enabled", "--value-json", "false",
           "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, green("Patched action set " + ids + "."));
  r = run({"actionset", "patch", ids, "--op", "replace", "--path", "/3/actions/0/enabled", "--yes"});
  EXPECT_EQ(r.err, red("replace operation requires a value"));
  r = run({"actionset", "set-joycon", ids, "--source", "leftStickUp", "--target-type", "keyboardMouse",
           "--target-code", "keyboard:26", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, green("Updated JoyCon mapping \"leftStickUp\"."));
  r = run({"actionset", "set-joycon", ids, "--source", "noSuchSource", "--remove", "--yes"});
  EXPECT_EQ(r.err, red("JoyCon source \"noSuchSource\" not found"));
  r = run({"actionset", "set-joycon", ids, "--source", "leftStickUp", "--target-code", "keyboard:26", "--yes"});
  EXPECT_EQ(r.err, red("--target-type is required unless --remove is used"));
  r = run({"actionset", "set-joycon", ids, "--source", "leftStickUp", "--target-type", "keyboardMouse", "--yes"});
  EXPECT_EQ(r.err, red("--target-code is required unless --remove is used"));
  r = run({"--json", "actionset", "show", ids, "--decode"});
  bool mapped = false;
  auto after_joycon = json::parse(r.out);
  for (const auto& g : after_joycon["actionGroups"]) {
    if (g["name"] == "JoyConMapping") mapped = g["joyConCustomMapping"]["entries"][0]["source"] == "leftStickUp";
  }
  EXPECT_TRUE(mapped);

  // every update kept the record's metadata
  for (const auto& body : bodies("/update-configuration-with-id")) {
    auto b = json::parse(body);
    EXPECT_EQ(b["config_key"], "Main");
    EXPECT_EQ(b["game_name"], "Zelda");
    EXPECT_EQ(b["device_type"], 1);
  }

  // metadata, play time, activation, sharing, deletion
  r = run({"actionset", "set-meta", ids, "--name", "Other", "--yes"});
  EXPECT_EQ(r.err, red("The current backend does not support renaming an action set by ID yet."));
  r = run({"--json", "actionset", "set-meta", ids, "--introduction", "hello", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["introduction"], "hello");
  EXPECT_EQ(cloud.action_set(token, id)["config_key"], "Main");
  r = run({"actionset", "record-play", ids, "--duration-sec", "90"});
  EXPECT_EQ(r.out, green("Recorded 90s play duration for action set " + ids + "."));
  EXPECT_EQ(cloud.play_records(token)[0]["duration_sec"], 90);
  r = run({"actionset", "activate", ids});
  EXPECT_EQ(r.out, green("Activated action set " + ids + "."));
  EXPECT_EQ(cloud.action_set(token, id)["is_active"], 1);
  r = run({"actionset", "share", ids});
  EXPECT_EQ(r.out, green("Action set " + ids + " submitted for community review.") +
                       dim("It will appear in the community after admin approval."));
  EXPECT_EQ(cloud.submitted(token), std::vector<std::int64_t>{id});
  r = run_console({"actionset", "delete", ids}, {{"Delete action set " + ids + "? [y/N]", ""}});
  EXPECT_EQ(r.out, dim("Aborted.")) << "no is the default answer";
  EXPECT_FALSE(cloud.action_set(token, id).is_null());
  r = run({"--json", "actionset", "delete", ids, "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(cloud.action_set(token, id).is_null());
  r = run({"actionset", "delete", ids, "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("\x1b[31mResource not found.")) << r.err;
  r = run({"actionset", "delete", "12x", "--yes"});
  EXPECT_EQ(r.err, red("Invalid action set ID \"12x\"."));
}

TEST_F(ActionSetProgram, CreateRefusalsAndSuccessFalse) {
  log_in();
  create("Taken");
  auto r = run({"actionset", "create", "--name", "Taken"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("An action set with that name already exists. Choose a different name."));
  cloud.set_action_set_limit(1);
  r = run({"actionset", "create", "--name", "New"});
  EXPECT_EQ(r.err, red("Action set limit reached (max 10000). Delete some before creating new ones."));
  r = run({"actionset", "create", "--name", "X", "--game-id=-3"});
  EXPECT_EQ(r.err, red("game-id must be a positive number."));
  r = run({"actionset", "create", "--name", "X", "--device-type", "XBOX"});
  EXPECT_EQ(r.err, red("Invalid device type \"XBOX\". Valid: 0|1|2|3|none|kbm|keyboard_mouse|nspro|xbox|xbox360"));

  // A reply that says it failed is a failure, even with status 200.
  stub.on_api("/activate-configuration-with-id", R"({"success":false,"message":"busy"})");
  r = run({"actionset", "activate", "101"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red(R"(API error (200): {"success":false,"message":"busy"})"));
  EXPECT_EQ(r.out, "");
}

TEST_F(ActionSetProgram, ApplyOfficialSkill) {
  log_in();
  const auto id = create("Skills", {"--game-id", "42"});
  const std::string ids = std::to_string(id);
  auto skill = [](std::int64_t skill_id, std::string key, std::vector<std::string> aliases) {
    return json{{"skill_id", skill_id}, {"skill_key", key}, {"default_name", key}, {"aliases", aliases},
                {"operation_id", skill_id}, {"device_type", 1}, {"operation_kind", "single"},
                {"payload_schema_version", 1},
                {"operation_payload", {{"keyboard_mouse", {{"key_codes", {44}}}}}}, {"translations", json::array()}};
  };
  cloud.add_skill(42, skill(1, "jump", {"leap"}));
  cloud.add_skill(42, skill(2, "leap", {}));
  cloud.add_skill(42, skill(3, "dash", {"sprint"}));
  std::string group = "FullBodyActions";
  auto doc = json::parse(run({"actionset", "export", ids}).out);
  std::string action = doc["actionGroups"][3]["actions"][0]["name"];

  auto r = run({"actionset", "apply-skill", ids, "--group", group, "--action", action, "--skill-key", "sprint"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, dim("Aborted.")) << "found by alias, then not confirmed";
  r = run_console({"actionset", "apply-skill", ids, "--group", group, "--action", action, "--skill-key", "sprint"},
                  {{"Apply skill \"dash\" to action \"" + action + "\" in group \"" + group + "\"? [y/N]", "y"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, green("Applied skill \"dash\" to action \"" + action + "\"."));
  auto list_bodies = bodies("/game-skills/list");
  EXPECT_EQ(json::parse(list_bodies.back())["keyword"], "sprint");

  r = run({"actionset", "apply-skill", ids, "--group", group, "--action", action, "--skill-key", "nothing", "--yes"});
  EXPECT_EQ(r.err, red("No matching official skill found."));
  stub.clear_requests();
  r = run({"actionset", "apply-skill", ids, "--group", group, "--action", action, "--skill-id", "9", "--yes"});
  EXPECT_EQ(r.err, red("No matching official skill found."));
  EXPECT_FALSE(json::parse(bodies("/game-skills/list").back()).contains("keyword"));
  // "leap" is one skill's key and another's alias; the cloud's keyword search returns both.
  r = run({"actionset", "apply-skill", ids, "--group", group, "--action", action, "--skill-key", "leap", "--yes"});
  EXPECT_EQ(r.err, red("Multiple official skills matched; use --skill-id."));
  r = run({"actionset", "apply-skill", ids, "--group", group, "--action", action, "--skill-id", "5", "--skill-key", "x"});
  EXPECT_EQ(r.err, red("Use only one of --skill-id or --skill-key."));
  r = run({"actionset", "apply-skill", ids, "--group", group, "--action", action, "--skill-id", "1", "--device-type",
           "none"});
  EXPECT_EQ(r.err, red("device-type must be 1=KBM, 2=NSPro, or 3=Xbox360."));
  r = run({"actionset", "apply-skill", ids, "--group", group, "--action", action, "--skill-id", "1", "--game-id", "0"});
  EXPECT_EQ(r.err, red("This action set has no game_id. Pass --game-id."));
}

TEST_F(ActionSetProgram, CommunityBrowseShowLikeAndDownload) {
  log_in();
  // A share string made by the program itself.
  const auto source = create("Source", {"--game-id", "42"});
  const std::string share = cloud.action_set(token, source)["config_value"];
  const auto shared_id = cloud.add_shared(json{{"config_key", "Pro Set"}, {"introduction", "fast"}, {"user_id", 7},
                                               {"user_name", "bob"}, {"game_id", 42}, {"game_name", "Zelda"},
                                               {"device_type", 1}, {"config_value", share}});
  const std::string sid = std::to_string(shared_id);

  auto r = run({"community", "browse"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("| " + sid + " | Pro Set | Zelda | KBM    | bob    | 0         | 0     |"), std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with(dim("Page 1 of 1 (1 total)"))) << r.out;
  EXPECT_EQ(json::parse(bodies("/shared-configuration-pager")[0]), (json{{"token", token}, {"page", 1}, {"pageSize", 20}}));
  r = run({"--json", "c", "browse", "--page", "2"});
  auto page = json::parse(r.out);
  EXPECT_EQ(page["items"], json::array());
  EXPECT_EQ(page["current_page"], 2);

  r = run({"community", "search", "Zel"});
  EXPECT_TRUE(r.out.ends_with(dim("1 game(s) found"))) << r.out;
  r = run({"community", "search-games", "Link"});
  EXPECT_EQ(r.out, dim("(no results)") + dim("0 shared game(s) found")) << "no shared sets for that game";
  r = run({"games", "search", " Zel "});
  EXPECT_EQ(r.out, dim("(no results)") + dim("0 game(s) found")) << "the keyword is sent untrimmed";
  r = run({"games", "search", "   "});
  EXPECT_EQ(r.err, red("keyword must not be empty."));
  r = run({"games", "shared-search", "Zel", "--json"});
  EXPECT_EQ(json::parse(r.out)[0]["id"], 42);
  r = run({"community", "for-game", "+42"});
  EXPECT_TRUE(r.out.ends_with(dim("1 action set(s) for game +42"))) << r.out;
  r = run({"community", "for-game", "-1"});
  EXPECT_EQ(r.status, 2) << "a word that starts with - is an option word";

  r = run({"community", "show", sid, "--decode"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(cyan("\nCommunity Action Set: Pro Set") + dim("ID:          " + sid))) << r.out;
  EXPECT_NE(r.out.find(dim("Description: fast") + cyan("\nAction Groups:") + "  RhythmZoneActions  "), std::string::npos)
      << r.out;
  r = run({"--json", "community", "show", sid, "--decode"});
  auto detail = json::parse(r.out);
  EXPECT_EQ(detail["actionGroups"].size(), 12u);
  EXPECT_FALSE(detail.contains("config_value"));
  r = run({"community", "show", "0"});
  EXPECT_EQ(r.err, red("shared action set ID must be a positive number."));

  // like, like-state, unlike
  r = run({"community", "like", "+" + sid});
  EXPECT_EQ(r.out, green("Liked action set +" + sid + "."));
  EXPECT_TRUE(cloud.liked(token, shared_id));
  r = run({"community", "like-state", sid});
  EXPECT_EQ(r.out, green("You liked action set " + sid + "."));
  r = run({"--json", "community", "unlike", sid});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  r = run({"--json", "community", "like-state", sid});
  EXPECT_EQ(r.out, "{\n  \"likeState\": false\n}\n");
  r = run({"community", "like", "abc"});
  EXPECT_EQ(r.err, red("Invalid shared action set ID \"abc\"."));

  // download: a new copy, then the name is taken, then overwrite
  r = run({"community", "download", sid, "--activate"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto copies = cloud.action_sets(token);
  const std::string copy_id = std::to_string(copies.back()["id"].get<std::int64_t>());
  EXPECT_EQ(r.out, green("Downloaded \"Pro Set\" as action set #" + copy_id + ".") +
                       green("Activated action set #" + copy_id + "."));
  EXPECT_EQ(cloud.shared(shared_id)["download_count"], 1);
  r = run({"community", "download", sid});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("Name \"Pro Set\" already exists in your library."));
  EXPECT_EQ(r.out, dim("Suggestion: use --name to specify a different name, e.g. --name \"Pro Set (2)\"") +
                       dim("Or pass --overwrite to replace your same-name action set for this game."));
  r = run({"--json", "community", "download", sid, "--overwrite"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out),
            (json{{"activated", false}, {"id", std::stoll(copy_id)}, {"name", "Pro Set"}, {"overwritten", true}}));
  EXPECT_EQ(cloud.action_sets(token).size(), copies.size()) << "overwritten, not copied";
  EXPECT_EQ(cloud.shared(shared_id)["download_count"], 2);
  create("Other", {"--game-id", "43"});
  r = run({"community", "download", sid, "--name", "Other", "--overwrite"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("Name \"Other\" already exists, but no same-name/same-game action set was found to overwrite."))
      << "the library's Other belongs to another game";
  EXPECT_EQ(r.out, dim("Use --name to create a copy with a different name."));
}

TEST_F(ActionSetProgram, MyGamesAndSync) {
  log_in();
  const auto set42 = create("Z", {"--game-id", "42"});
  create("L", {"--game-id", "43"});
  create("none");

  auto r = run({"my-games", "add", "--game-id", "0"});
  EXPECT_EQ(r.err, red("game-id must be a positive number."));
  r = run({"my-games", "add", "--game-id", "42", "--added-via", " manual "});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, green("Added game 42 to My Games."));
  EXPECT_EQ(json::parse(bodies("/my-games/add")[0])["added_via"], " manual ");
  r = run({"--json", "my-games", "add", "--game-id", "42"});
  auto added = json::parse(r.out);
  EXPECT_EQ(added["already_exists"], true);
  EXPECT_EQ(added["config_id"], nullptr);

  r = run({"my-games", "bind-action", "--game-id", "42", "--config-id", std::to_string(set42)});
  EXPECT_EQ(r.out, green("Bound game 42 to action set #" + std::to_string(set42) + "."));
  r = run({"my-games", "list"});
  EXPECT_NE(r.out.find("| 42      | Zelda | 塞尔达  | " + std::to_string(set42) + "        | rpg      |"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with(dim("1 saved game(s)")));
  r = run({"my-games", "bind-action", "--game-id", "42", "--config-id", "NULL"});
  EXPECT_EQ(r.out, green("Cleared action set binding for game 42."));
  EXPECT_EQ(cloud.my_games(token)[0]["config_id"], nullptr);
  r = run({"my-games", "bind-action", "--game-id", "42", "--config-id", "1.5"});
  EXPECT_EQ(r.err, red("Invalid config-id \"1.5\". Use an integer or null."));
  r = run({"my-games", "list", "--size", "0", "--json"});
  EXPECT_EQ(r.status, 2) << "the grammar keeps --size within 1..100";

  // The cloud refuses to remove a game that is not saved: success false is a failure.
  r = run({"my-games", "remove", "--game-id", "43"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red(R"(API error (200): {"success":false})"));
  r = run({"--json", "my-games", "remove", "--game-id", "42"});
  EXPECT_EQ(r.out, "{\n  \"success\": true\n}\n");

  // sync: JSON mode needs a flag; a preview changes nothing; ask, then apply
  r = run({"--json", "my-games", "sync-from-actionsets"});
  EXPECT_EQ(r.err, red("Use --dry-run to preview in JSON mode, or --yes to execute."));
  stub.clear_requests();
  r = run({"--json", "my-games", "sync-from-actionsets", "--dry-run", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto preview = json::parse(r.out);
  EXPECT_EQ(preview["to_add_games"], 1) << "game 43 has no links, the third set no game";
  EXPECT_EQ(preview["skipped_actionsets_without_game_id"], 1);
  EXPECT_TRUE(cloud.my_games(token).empty());
  r = run({"my-games", "sync-from-actionsets"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with(cyan("My Games sync preview"))) << r.out;
  EXPECT_TRUE(r.out.ends_with(dim("Aborted."))) << r.out;
  r = run_console({"my-games", "sync-from-actionsets"}, {{"Add 1 game(s) to My Games? [y/N]", "y"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(cyan("My Games sync result") ), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(green("Added: 1")), std::string::npos) << r.out;
  EXPECT_EQ(cloud.my_games(token).size(), 1u);
  std::vector<bool> dry_runs;
  for (const auto& body : bodies("/my-games/sync-from-actionsets")) dry_runs.push_back(json::parse(body)["dry_run"]);
  EXPECT_EQ(dry_runs, (std::vector<bool>{true, true, true, false}));
  r = run({"actionset", "sync-games"});
  EXPECT_TRUE(r.out.ends_with(green("My Games is already in sync."))) << r.out;
  r = run({"--json", "actionset", "sync-games", "--yes"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(json::parse(r.out)["dry_run"], false);
}

TEST_F(ActionSetProgram, CloudTextsReachTheTerminalWithoutEscapes) {
  log_in();
  cloud.add_shared(json{{"config_key", "Evil\x1b[2J\x1b]0;title\x07Set"}, {"user_name", "b\x1b[31mob"}, {"game_id", 42}});
  cloud.add_action_set(token, json{{"config_key", "Mine\x1b[2J"}, {"introduction", "x\x1b[5my"}});
  for (const auto& args : std::vector<std::vector<std::string>>{{"community", "browse"}, {"actionset", "list"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("\x1b[2J"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\x1b[31mob"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\x07"), std::string::npos) << r.out;
  }
  auto r = run({"actionset", "show", "101"});
  EXPECT_NE(r.out.find(dim("Description: xy")), std::string::npos) << r.out;
}

TEST_F(ActionSetProgram, NothingWithoutALogin) {
  const std::vector<std::vector<std::string>> lines = {
      {"actionset", "list"}, {"community", "browse"}, {"my-games", "list"}, {"games", "search", "x"},
      {"actionset", "share", "5"}};
  for (const auto& args : lines) {
    SCOPED_TRACE(args[0]);
    auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, red("Not logged in. Run: zentravoke login"));
  }
  // Checks of the arguments come first.
  auto r = run({"actionset", "record-play", "5", "--duration-sec", "0"});
  EXPECT_EQ(r.err, red("duration-sec must be a positive integer."));
  r = run({"community", "videos", "--game-id", "0"});
  EXPECT_EQ(r.err, red("game-id must be a positive number."));
  r = run({"actionset", "validate", file("none.json")});
  EXPECT_EQ(r.err, red("File not found: " + file("none.json")));
  EXPECT_TRUE(stub.requests().empty());
}

}  // namespace actionset_e2e_test
}  // namespace zv::cli::testing
