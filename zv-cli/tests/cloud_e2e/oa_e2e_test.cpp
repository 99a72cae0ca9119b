// End-to-end: the moderator tools, `device register` and the placeholder commands, run as
// processes against the moderator cloud double as a moderator, an administrator and a plain
// user.

#include <algorithm>
#include <string>
#include <vector>

#include <zv/testkit/moderator_cloud.hpp>

#include "cloud_program.hpp"

namespace zv::cli::testing {
namespace oa_e2e_test {

using zv::testkit::ModeratorCloud;

constexpr const char* fresh_token = "tok-SECRET-fresh-91c2";

class ModeratorProgram : public CloudProgram {
 protected:
  void log_in_as(const std::string& role) {
    log_in();
    cloud.account(token, role);
  }
  std::vector<std::string> args_with(std::vector<std::string> args, bool json_mode) {
    if (json_mode) args.push_back("--json");
    return args;
  }
  ProgramResult run_checked(std::vector<std::string> args) {
    auto r = run(std::move(args));
    EXPECT_EQ(r.out.find(fresh_token), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(fresh_token), std::string::npos) << r.err;
    return r;
  }
  std::string path_in_home(const std::string& name) { return (home / name).string(); }

  ModeratorCloud cloud{stub};
};

const std::string no_access = "Current account does not have OA access (role: user). Run: zentravoke login";

TEST_F(ModeratorProgram, AccessCheckByRoleComesBeforeAnyRequestOrArgumentCheck) {
  auto r = run({"oa", "pending", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("Not logged in. Run: zentravoke login"));
  EXPECT_TRUE(stub.requests().empty());

  log_in_as("user");
  struct Case {
    std::vector<std::string> args;
    const char* why;
  };
  const Case refused[] = {
      {{"oa", "pending", "list"}, "a list"},
      {{"oa", "pending", "list", "--json"}, "no JSON on refusal"},
      {{"oa", "games", "update", "7"}, "refusal before the missing-field message"},
      {{"oa", "hot-games", "update", "7"}, "refusal before the missing-field message"},
      {{"oa", "game-translations", "batch-import", "/nonexistent.json"}, "refusal before the file is read"},
      {{"oa", "game-skills", "list"}, "skills list"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.why);
    r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, red(no_access));
  }
  // Only the role was asked: no moderator path was reached.
  EXPECT_EQ(stub.requests().size(), stub.calls(Origin::api, "/get-user-role"));

  // Roles compare exactly: a capitalised admin is no admin here.
  cloud.account(token, "Admin");
  r = run({"oa", "pending", "list"});
  EXPECT_EQ(r.err, red("Current account does not have OA access (role: Admin). Run: zentravoke login"));

  for (const char* role : {"moderator", "developer", "admin"}) {
    SCOPED_TRACE(role);
    cloud.account(token, role);
    r = run({"oa", "pending", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dim("(no results)"));
  }

  // A token without a phone number stops every subcommand; `oa status` reports no login.
  auto config_json = json::parse(read_file(config));
  config_json["auth"]["phoneNumber"] = "";
  write_file(config, config_json.dump());
  stub.clear_requests();
  r = run({"oa", "games", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("Missing phone number for current token. Run: zentravoke login"));
  r = run({"oa", "status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, yellow("Not logged in. Run: zentravoke login"));
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(ModeratorProgram, StatusShowsTheStandingOfTheLogin) {
  auto r = run({"oa", "status", "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\n  \"keyring_available\": false,\n  \"logged_in\": false,\n  \"oa_access\": false,\n"
            "  \"phone\": \"\",\n  \"role\": null,\n  \"username\": \"\"\n}\n");

  log_in_as("moderator");
  r = run({"oa", "status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, green("Logged in to OA") + cyan("Username: ann") + cyan("Phone:    8615800000000") +
                       cyan("Role:     moderator"));
  cloud.account(token, "user");
  r = run({"oa", "status"});
  EXPECT_EQ(r.out, yellow("Logged in as 8615800000000, but this account does not have OA access (role: user)."));
  r = run({"--json", "oa", "status"});
  auto v = json::parse(r.out);
  EXPECT_EQ(v["logged_in"], true);
  EXPECT_EQ(v["oa_access"], false);
  EXPECT_EQ(v["role"], "user");
}

TEST_F(ModeratorProgram, ExpiredTokenIsRefreshedOnceSavedAndUsed) {
  log_in();
  cloud.expired(token, fresh_token, "moderator");
  cloud.set_pending(json::parse(R"([{"id":3,"config_key":"k3"}])"));
  auto r = run_checked({"oa", "pending", "list", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out), json::parse(R"([{"id":3,"config_key":"k3"}])"));
  EXPECT_EQ(stub.calls(Origin::api, "/refresh-token"), 1u);
  EXPECT_EQ(stub.calls(Origin::api, "/get-user-role"), 2u);
  EXPECT_EQ(bodies("/list-pending-configurations"),
            std::vector<std::string>{std::string(R"({"token":")") + fresh_token + "\"}"});
  EXPECT_NE(read_file(config).find(fresh_token), std::string::npos) << "the new token is stored";

  // The next run starts with the stored token: no refresh.
  stub.clear_requests();
  r = run_checked({"oa", "pending", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(stub.calls(Origin::api, "/refresh-token"), 0u);

  // A refreshed token that is expired again is refused, after exactly one refresh.
  cloud.expired(fresh_token, std::string(fresh_token) + "-2", "moderator", true);
  stub.clear_requests();
  r = run_checked({"oa", "pending", "list"});
  EXPECT_EQ(r.status, 1);
  // The saved token comes with the notice that no credential store is reachable.
  EXPECT_TRUE(r.err.ends_with(red("Current account does not have OA access (session expired). Run: zentravoke login")))
      << r.err;
  EXPECT_EQ(stub.calls(Origin::api, "/refresh-token"), 1u);
}

TEST_F(ModeratorProgram, PendingReviewAndCertify) {
  log_in_as("moderator");
  cloud.set_pending(json::parse(
      R"([{"id":42,"config_key":"cfg-a","game_name":"Zelda","user_name":"bo","extra":1},{"id":43,"config_key":"cfg-b"}])"));
  auto r = run({"oa", "pending", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("| 42 | cfg-a  | Zelda | bo     |"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("| 43 | cfg-b  | -     | -      |"), std::string::npos) << r.out;
  r = run({"oa", "pending", "list", "--json"});
  EXPECT_EQ(json::parse(r.out)[1], json::parse(R"({"id":43,"config_key":"cfg-b"})"));

  r = run({"oa", "pending", "certify", "42"});
  EXPECT_EQ(r.out, green("Certified pending configuration 42."));
  r = run({"oa", "pending", "approve", "42", "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  r = run({"oa", "pending", "reject", "43"});
  EXPECT_EQ(r.out, green("Rejected pending configuration 43."));
  EXPECT_EQ(bodies("/review-configuration"),
            (std::vector<std::string>{std::string(R"({"id":42,"isAccept":true,"token":")") + token + "\"}",
                                      std::string(R"({"id":43,"isAccept":false,"token":")") + token + "\"}"}));
  EXPECT_EQ(cloud.approved(), json::array({42}));
  EXPECT_EQ(cloud.certified(), json::array({42}));
  EXPECT_EQ(cloud.pending(), json::array());

  // The queue no longer knows 42.
  for (bool json_mode : {false, true}) {
    r = run(args_with({"oa", "pending", "approve", "42"}, json_mode));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, red("OA resource not found."));
  }
}

TEST_F(ModeratorProgram, GamesTable) {
  log_in_as("developer");
  cloud.set_games(json::parse(R"([{"id":1,"name":"Zelda","chineseName":"塞尔达","category":"rpg","is_visible":1},
      {"id":2,"name":"Mario","is_visible":"1"},{"id":3,"name":"Hidden","is_visible":0}])"));
  auto r = run({"oa", "games", "list", "--page", "1", "--size", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("| 1  | Zelda | 塞尔达       | rpg      | Yes     |"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("| 2  | Mario |              |          | \"1\"     |"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("Page 1 of 2 (3 total)\n")) << r.out;
  EXPECT_EQ(bodies("/oa-list-all-games"),
            std::vector<std::string>{std::string(R"({"page":1,"pageSize":2,"token":")") + token + "\"}"});
  r = run({"oa", "games", "search", "hid", "--json"});
  EXPECT_EQ(json::parse(r.out), json::parse(R"([{"id":3,"name":"Hidden","is_visible":0}])"));

  stub.clear_requests();
  r = run({"oa", "games", "insert", "--name", "Kirby", "--genres", "Action,, Party ", "--visible"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(green("Game created."))) << r.out;
  EXPECT_EQ(bodies("/oa-insert-game"),
            std::vector<std::string>{std::string(R"({"genres":["Action","Party"],"is_visible":true,"name":"Kirby",)") +
                                     R"("token":")" + token + "\"}"});
  r = run({"oa", "games", "update", "4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("At least one field must be provided for game update."));
  r = run({"oa", "games", "update", "4", "--hidden", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out), json::parse(R"({"id":4,"ok":true})"));
  EXPECT_EQ(cloud.games()[3]["is_visible"], false);
  r = run({"oa", "games", "update", "99", "--name", ""});
  EXPECT_EQ(r.err, red("OA resource not found."));

  r = run({"oa", "games", "fetch-igdb", "1942"});
  EXPECT_EQ(r.out, "{\n  \"igdb_id\": 1942,\n  \"name\": \"IGDB game 1942\"\n}\n") << "pretty JSON in text mode too";
}

TEST_F(ModeratorProgram, HotGamesWithAdminOnlyRemovalAndSync) {
  log_in_as("moderator");
  cloud.set_hot_games(json::parse(R"([{"hot_id":112,"game_id":7,"name":"The Legend of Zelda","sort_order":1},
      {"hot_id":2,"game_id":8,"chinese_name":"马里奥","category":"pc","is_visible":true}])"));
  auto r = run({"oa", "hot-games", "search", "ZELDA"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("| 112    | 7       | The Legend of Zelda |"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("马里奥"), std::string::npos) << r.out;
  r = run({"oa", "hot-games", "search", "nothing", "--json"});
  EXPECT_EQ(r.out, "[]\n");

  r = run({"oa", "hot-games", "add", "154", "--hidden"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bodies("/oa-add-hot-game").back(),
            std::string(R"({"game_id":154,"is_visible":false,"token":")") + token + "\"}");
  r = run({"oa", "hot-games", "update", "2"});
  EXPECT_EQ(r.err, red("At least one field must be provided for hot game update."));
  r = run({"oa", "hot-games", "update", "2", "--sort-order", "5"});
  EXPECT_TRUE(r.out.starts_with(green("Hot game updated."))) << r.out;

  // Removal and sync pass a second, admin-only check: a moderator is refused before the file
  // is read or anything is sent.
  const std::string permission =
      red("Current account does not have permission for this OA command (role: moderator).");
  stub.clear_requests();
  for (auto args : std::vector<std::vector<std::string>>{{"oa", "hot-games", "remove", "2"},
                                                         {"oa", "hot-games", "sync", "/nonexistent.json"}}) {
    r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, permission);
  }
  EXPECT_EQ(stub.calls(Origin::api, "/get-user-role"), 4u);
  EXPECT_EQ(stub.requests().size(), 4u);

  cloud.account(token, "admin");
  const std::string sync_file = path_in_home("hot.json");
  write_file(sync_file, R"([{"hot_id":112,"sort_order":9}])");
  r = run({"oa", "hot-games", "sync", sync_file});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("\x1b[31mInvalid hot games JSON: missing field `is_visible`")) << r.err;
  write_file(sync_file, R"([{"hot_id":112,"sort_order":9,"is_visible":false}])");
  r = run({"oa", "hot-games", "sync", sync_file, "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"updated\": 1\n}\n");
  EXPECT_EQ(bodies("/oa-sync-hot-games").back(),
            std::string(R"({"games":[{"hot_id":112,"is_visible":false,"sort_order":9}],"token":")") + token + "\"}");
  r = run({"oa", "hot-games", "remove", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(green("Hot game removed."))) << r.out;
  EXPECT_EQ(cloud.hot_games().size(), 2u) << "112 and the added one remain";
}

TEST_F(ModeratorProgram, Translations) {
  log_in_as("moderator");
  cloud.set_games(json::parse(R"([{"id":3,"name":"A"},{"id":4,"name":"B"}])"));
  auto r = run({"oa", "game-translations", "upsert", "3", "de"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("At least one field must be provided for game translation upsert."));
  r = run({"oa", "game-translations", "upsert", "3", "de", "--genres-display", " Racing, , Party "});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(green("Game translation saved."))) << r.out;
  EXPECT_EQ(bodies("/oa-upsert-game-translation").back(),
            std::string(R"({"game_id":3,"genres_display":["Racing","Party"],"locale":"de","token":")") + token +
                "\"}");

  const std::string batch = path_in_home("tr.json");
  write_file(batch, "[]");
  r = run({"oa", "game-translations", "batch-import", batch});
  EXPECT_EQ(r.err, red("No game translations to import."));
  write_file(batch, R"([{"game_id":4,"locale":"fr","name":"Bé","genres_display":null},{"game_id":3,"locale":"de","name":"Ah"}])");
  r = run({"oa", "game-translations", "batch-import", batch, "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"imported\": 2\n}\n");
  r = run({"oa", "game-translations", "batch-import", path_in_home("missing.json")});
  EXPECT_EQ(r.err, red("Failed to read " + path_in_home("missing.json") + ": No such file or directory (os error 2)"));

  r = run({"oa", "game-translations", "list", "3"});
  EXPECT_NE(r.out.find("| 3       | de     | Ah   |         |        |"), std::string::npos)
      << "the batch replaced the genres: " << r.out;
  r = run({"oa", "game-translations", "coverage", "--locale", "  "});
  EXPECT_EQ(bodies("/oa-translation-coverage").back(), std::string(R"({"token":")") + token + "\"}");
  EXPECT_EQ(json::parse(r.out)["translated"], 2);
  r = run({"oa", "game-translations", "coverage", "--locale", "fr"});
  EXPECT_EQ(r.out, "{\n  \"games\": 2,\n  \"locale\": \"fr\",\n  \"translated\": 1\n}\n");
}

TEST_F(ModeratorProgram, GameSkillManifestsFromScaffoldToSync) {
  log_in_as("moderator");
  cloud.set_hot_games(json::parse(R"([{"hot_id":1,"game_id":30,"name":"Doom","category":"pc","is_visible":"true","sort_order":2},
      {"hot_id":2,"game_id":31,"name":"Quake","category":"PC","is_visible":true}])"));
  auto r = run({"oa", "game-skills", "scaffold-hot", "-o", path_in_home("x.json")});
  EXPECT_EQ(r.err, red("Choose at least one source: --pc and/or --zelda-nspro."));

  const std::string scaffold = path_in_home("new/dir/skills.json");
  r = run({"oa", "game-skills", "scaffold-hot", "--pc", "--zelda-nspro", "--output", scaffold});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, green("Wrote " + scaffold + " with 3 source game(s)."));
  auto written = json::parse(read_file(scaffold));
  EXPECT_EQ(written["items"], json::array());
  EXPECT_EQ(written["source_games"][0],
            json::parse(R"({"category":"pc","chinese_name":null,"game_id":30,"name":"Doom","sort_order":2})"));
  EXPECT_EQ(written["source_games"][2]["chinese_name"], "塞尔达传说：王国之泪");
  EXPECT_TRUE(read_file(scaffold).starts_with("{\n  \"items\": [],\n  \"source_games\": [")) << read_file(scaffold);

  r = run({"oa", "game-skills", "validate", scaffold});
  EXPECT_EQ(r.out, green("Manifest valid: 0 ready skill(s), 0 skipped skill(s)."));
  r = run({"oa", "game-skills", "sync", scaffold, "--yes"});
  EXPECT_EQ(r.err, red("No status=ready skills to sync."));
  r = run({"oa", "game-skills", "sync", scaffold});
  EXPECT_EQ(r.err, red("Refusing to write without --yes. Use --dry-run first, then sync --yes."));

  // A manifest with 25 faults: 20 lines in text, all of them in JSON.
  json bad_items = json::array();
  for (int i = 0; i < 25; ++i)
    bad_items.push_back(json{{"game_id", 0}, {"skill_key", "k" + std::to_string(i)}, {"default_name", "n"},
                             {"status", "needs_review"}});
  const std::string bad = path_in_home("bad.json");
  write_file(bad, json{{"items", bad_items}}.dump());
  r = run({"oa", "game-skills", "validate", bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("Manifest validation failed."));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 20);
  EXPECT_TRUE(r.out.starts_with(dim("  - items[0].game_id must be positive"))) << r.out;
  r = run({"oa", "game-skills", "validate", bad, "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(json::parse(r.out)["errors"].size(), 25u);
  r = run({"oa", "game-skills", "sync", bad, "--dry-run", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("Manifest validation failed; not syncing."));
  EXPECT_EQ(json::parse(r.out)["ok"], false);

  const std::string good = path_in_home("good.json");
  write_file(good, R"({"items":[{"game_id":30,"skill_key":"jump","default_name":"Jump",
      "operations":[{"device_type":3,"operation_kind":"single","operation_payload":{"xbox360":{"reports":[{"buttons":4096}]}}}]},
      {"game_id":30,"skill_key":"later","default_name":"Later","status":"needs_review"}]})");
  stub.clear_requests();
  r = run({"oa", "game-skills", "sync", good, "--dry-run", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(green("Game skill sync dry-run passed."))) << r.out;
  EXPECT_EQ(bodies("/oa-bulk-upsert-game-skills"),
            std::vector<std::string>{
                std::string(R"({"dry_run":true,"items":[{"default_name":"Jump","game_id":30,"operations":[)") +
                R"({"device_type":3,"operation_kind":"single","operation_payload":{"xbox360":{"reports":[{"buttons":4096}]}},)" +
                R"("payload_schema_version":1}],"skill_key":"jump"}],"token":")" + token + "\"}"});
  EXPECT_EQ(cloud.skill_rows(), json::array());
  r = run({"oa", "game-skills", "sync", good, "--yes", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["dry_run"], false);

  r = run({"oa", "game-skills", "list", "--keyword", "  "});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("| 1        | 30      |      | jump      | Jump | "), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with(dim("Page 1 of 1 (1 total)"))) << r.out;
  EXPECT_EQ(bodies("/oa-list-game-skills").back(),
            std::string(R"({"include_hidden":false,"page":1,"pageSize":50,"token":")") + token + "\"}");
}

TEST_F(ModeratorProgram, DeviceRegisterForAdministrators) {
  log_in_as("moderator");
  auto r = run({"device", "register", "0123456789abcdef"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, red("Unknown command. Run: zentravoke --help"));
  EXPECT_EQ(stub.calls(Origin::factory, "/register-device"), 0u);

  cloud.account(token, " ADMIN ");
  r = run({"device"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("Register Zentravoke devices\n\nUsage: zentravoke device <COMMAND>\n")) << r.out;
  r = run({"help", "device"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("Register Zentravoke devices\n")) << r.out;
  r = run({"device", "register", "-h", "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Register a Ondrel device ID\n\nUsage: zentravoke device register <DEVICE_ID>\n\nArguments:\n"
                   "  <DEVICE_ID>  16 hexadecimal characters\n\nOptions:\n  -h, --help  Print help\n");
  for (auto args : std::vector<std::vector<std::string>>{
           {"device", "register"}, {"device", "help"}, {"device", "register", "a", "b"}}) {
    r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, red("Unknown command. Run: zentravoke --help"));
  }

  // The factory trusts only its own role table, which has the plain name.
  cloud.account(token, "admin");
  stub.clear_requests();
  r = run({"device", "register", "0123456789abcdeg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("Device ID must be exactly 16 hexadecimal characters."));
  EXPECT_EQ(stub.calls(Origin::factory, "/register-device"), 0u);

  r = run({"device", "register", " 0123456789ABCDEF "});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, green("Registered device 0123456789abcdef."));
  EXPECT_EQ(bodies("/register-device", Origin::factory),
            std::vector<std::string>{std::string(R"({"phoneNumber":"8615800000000","token":")") + token +
                                     R"(","deviceID":"0123456789abcdef"})"});
  r = run({"--json", "device", "register", "0123456789abcdef"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n  \"device_id\": \"0123456789abcdef\",\n  \"message\": \"device exists\",\n"
                   "  \"ok\": true,\n  \"registered\": false\n}\n");
  r = run({"device", "register", "0123456789abcdef"});
  EXPECT_EQ(r.out, cyan("Device 0123456789abcdef already exists."));

  // An expired administrator's token is refreshed once and the new one registers.
  cloud.expired(token, fresh_token, "admin");
  stub.clear_requests();
  r = run_checked({"device", "register", "00000000000000ff", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["registered"], true);
  EXPECT_EQ(stub.calls(Origin::api, "/refresh-token"), 1u);
  EXPECT_NE(bodies("/register-device", Origin::factory).back().find(fresh_token), std::string::npos);
}

TEST_F(ModeratorProgram, DeviceRegisterFailuresInJson) {
  log_in_as("admin");
  stub.on(Origin::factory, "/register-device", {.status = 403, .body = "not on this line"});
  auto r = run({"device", "register", "0123456789abcdef", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "{\n  \"error\": \"forbidden\",\n  \"message\": \"Device registration forbidden: not on this line\",\n"
                   "  \"ok\": false,\n  \"role\": null\n}\n");
}

TEST_F(ModeratorProgram, PluginAndMonitorPlaceholders) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"plugin", "list"}, 0,
       cyan("Installed plugins:") + dim("  (none)") +
           dim("Plugins communicate via stdin/stdout JSON-RPC (process mode).") +
           dim("WASM plugin support planned for M7.")},
      {{"plugin", "info", "x"}, 1, cyan("Plugin info: x") + yellow("Plugin not found.")},
      {{"plugin", "remove", "x"}, 1, cyan("Removing plugin: x") + yellow("Plugin not found.")},
      {{"plugin", "install", "./p"}, 1,
       cyan("Installing plugin: ./p") + yellow("Plugin installation not yet implemented.") +
           dim("Expected: plugin manifest (plugin.json) with name, version, entrypoint, kind, extends.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    auto r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    r = run(args_with(c.args, true));
    EXPECT_EQ(r.status, c.status) << "the same status in JSON mode";
    EXPECT_EQ(r.out, "");
  }
  auto r = run({"monitor", "--session", "abc"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with(cyan("Launching TUI monitor focused on session: abc") +
                                dim("┌──────────────── Perception ─────────────────┬─── Devices ─────┐")))
      << r.out;
  r = run({"mon", "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(stub.requests().empty());
}

}  // namespace oa_e2e_test
}  // namespace zv::cli::testing
