// End-to-end: the built program against the local cloud stub, with its home, configuration
// and token in a private temporary folder. No session bus is reachable, so the token is kept
// in the configuration file.

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cloud_program.hpp"

namespace zv::cli::testing {
namespace cloud_e2e_test {

TEST_F(CloudProgram, LoginThroughTheConsoleThenStatusAndLogout) {
  stub.on_api("/send-code", "{}");
  stub.script(Origin::api, "/verify-code",
              {{.status = 402, .body = "wrong code"}, {.body = json{{"token", token}, {"username", "ann"}}.dump()}});
  auto r = run_console({"login"}, {{"Phone number (e.g. 15800000000 or 8615800000000)", "158 0000 0000"},
                                   {"Enter verification code", " 1111 "},
                                   {"Enter verification code", "2222"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dim("Using phone number: 8615800000000") + cyan("Sending verification code...") +
                       green("Verification code sent.") + yellow("Invalid verification code. Please try again.") +
                       green("Logged in as ann"));
  EXPECT_NE(r.err.find("Phone number (e.g. 15800000000 or 8615800000000): "), std::string::npos) << r.err;
  EXPECT_EQ(bodies("/send-code"), std::vector<std::string>{R"({"phoneNumber":"8615800000000"})"});
  EXPECT_EQ(bodies("/verify-code"),
            (std::vector<std::string>{
                R"({"phoneNumber":"8615800000000","verificationCode":"1111","region":"CN","platform":"cli"})",
                R"({"phoneNumber":"8615800000000","verificationCode":"2222","region":"CN","platform":"cli"})"}));

  // Without a credential store the token lives in the configuration file, private to the user.
  struct stat st {};
  ASSERT_EQ(::stat(config.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(read_file(config).find(token), std::string::npos);

  r = run({"status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, green("Logged in") + cyan("Username: ann") + cyan("Phone:    8615800000000"));
  r = run({"status", "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n  \"logged_in\": true,\n  \"phone\": \"8615800000000\",\n  \"username\": \"ann\"\n}\n");

  r = run({"logout"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, green("Logged out."));
  EXPECT_EQ(read_file(config).find(token), std::string::npos);
  r = run({"status"});
  EXPECT_EQ(r.out, yellow("Not logged in. Run: zentravoke login"));
  r = run({"--json", "status"});
  EXPECT_EQ(r.out, "{\n  \"logged_in\": false,\n  \"phone\": \"\",\n  \"username\": \"\"\n}\n");
  r = run({"--json", "logout"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST_F(CloudProgram, LoginInJsonModeKeepsOnlyPromptsErrorsAndStatus) {
  stub.on_api("/send-code", "{}");
  stub.script(Origin::api, "/verify-code",
              {{.status = 402, .body = ""}, {.body = json{{"token", token}, {"username", ""}}.dump()}});
  auto r = run_console({"--json", "login"}, {{"Phone number", "8615800000000"},
                                             {"Enter verification code", "1"},
                                             {"Enter verification code", "2"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = run({"status", "--json"});
  EXPECT_NE(r.out.find("\"logged_in\": true"), std::string::npos);

  // Logged in already: only "y" logs in again; anything else aborts without a request.
  stub.clear_requests();
  r = run_console({"login"}, {{"Already logged in as . Log in again? [y/N] [N]", "yes"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dim("Aborted."));
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(CloudProgram, LoginWithoutAConsole) {
  for (bool json_mode : {false, true}) {
    SCOPED_TRACE(json_mode);
    std::vector<std::string> args{"login"};
    if (json_mode) args.insert(args.begin(), "--json");
    auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, red("Phone number is required."));
  }
  EXPECT_TRUE(stub.requests().empty());
}

// A login holds the configuration's lock for its own save only, never while it waits for its
// user: `config set` made at either prompt ends at once, and the login's save keeps it.
TEST_F(CloudProgram, ConfigChangesWhileLoginWaitsAtItsPrompts) {
  stub.on_api("/send-code", "{}");
  stub.on_api("/verify-code", json{{"token", token}, {"username", "ann"}}.dump());
  zv::testkit::RunningProgram login(
      {.program = exe, .args = {"login"}, .env = env, .in = zv::testkit::Stream::terminal()});
  ASSERT_TRUE(login.wait_for(zv::testkit::Capture::err, "Phone number")) << login.err();
  auto set = run({"config", "set", "x", "z"});
  EXPECT_EQ(set.status, 0) << "config set waited for the login's prompt: " << set.err;
  EXPECT_EQ(set.out, "x = z\n");
  ASSERT_TRUE(login.type("8615800000000\n"));
  ASSERT_TRUE(login.wait_for(zv::testkit::Capture::err, "Enter verification code")) << login.err();
  set = run({"config", "set", "y", "w"});
  EXPECT_EQ(set.status, 0) << "config set waited for the login's prompt: " << set.err;
  ASSERT_TRUE(login.type("1\n"));
  auto done = checked(login.finish());
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_TRUE(done.out.ends_with(green("Logged in as ann"))) << done.out;
  EXPECT_EQ(run({"config", "get", "x"}).out, "z\n");
  EXPECT_EQ(run({"config", "get", "y"}).out, "w\n");
  EXPECT_EQ(run({"status"}).out, green("Logged in") + cyan("Username: ann") + cyan("Phone:    8615800000000"));
}

TEST_F(CloudProgram, LoginFailuresEndWithStatusOne) {
  struct Case {
    const char* why;
    StubReply send_code;
    StubReply verify;
    std::string err;
  };
  const Case cases[] = {
      {"code asked again too soon", {.status = 429, .body = "slow"}, {},
       red("Too many requests. Please wait 60 seconds before requesting another code.")},
      {"server error with control sequences in its text", {.status = 500, .body = "down\x1b[2J\x07 now"}, {},
       red("API error (500): down now")},
      {"verification answer without a token", {.body = "{}"}, {.body = R"({"username":"x"})"},
       red("Network error: error decoding response body")},
      {"verification refused", {.body = "{}"}, {.status = 401, .body = ""},
       red("Session expired. Please login again with 'zentravoke login'.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    stub.on(Origin::api, "/send-code", c.send_code);
    stub.on(Origin::api, "/verify-code", c.verify);
    auto r = run_console({"login"}, {{"Phone number", "8615800000000"}, {"Enter verification code", "1"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
  }
  auto r = run({"status"});
  EXPECT_EQ(r.out, yellow("Not logged in. Run: zentravoke login"));
}

TEST_F(CloudProgram, CapabilitiesAskTheCloudForTheRole) {
  auto r = run({"capabilities"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(cyan("Public commands:")), std::string::npos);
  EXPECT_NE(r.out.find(yellow("Not logged in. Run: zentravoke login")), std::string::npos);
  EXPECT_EQ(r.out.find("Authorized hidden commands:"), std::string::npos);
  EXPECT_TRUE(stub.requests().empty()) << "no login, no request";

  log_in();
  stub.on_api("/get-user-role", R"({"role":" Moderator "})");
  r = run({"capabilities"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(cyan("Role: moderator")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(cyan("Authorized hidden commands:") + dim("  oa")), std::string::npos) << r.out;
  EXPECT_EQ(bodies("/get-user-role"),
            std::vector<std::string>{std::string(R"({"phoneNumber":"8615800000000","token":")") + token + "\"}"});

  stub.on_api("/get-user-role", R"({"role":"admin"})");
  r = run({"--json", "capabilities"});
  EXPECT_EQ(r.status, 0);
  auto v = json::parse(r.out);
  EXPECT_EQ(v["role"], "admin");
  EXPECT_EQ(v["logged_in"], true);
  EXPECT_EQ(v["phone"], "8615800000000");
  EXPECT_EQ(v["role_lookup_error"], nullptr);
  EXPECT_EQ(v["hidden_commands"].back(), "device register");

  // A failed lookup is shown, not fatal.
  stub.on(Origin::api, "/get-user-role", {.status = 503, .body = "busy"});
  r = run({"capabilities", "--json"});
  EXPECT_EQ(r.status, 0);
  v = json::parse(r.out);
  EXPECT_EQ(v["role"], "guest");
  EXPECT_EQ(v["role_lookup_error"], "status_503");
  EXPECT_EQ(v["hidden_commands"], json::array());
}

TEST_F(CloudProgram, GamesInfoAndHot) {
  // Not logged in: nothing is asked of the cloud.
  for (auto args : std::vector<std::vector<std::string>>{{"games", "info", "5"}, {"games", "hot"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, red("Not logged in. Run: zentravoke login"));
  }
  EXPECT_TRUE(stub.requests().empty());

  log_in();
  stub.on_api("/game-info", R"({"id":5,"name":"Zelda","chineseName":"塞尔达","cover":"c.png"})");
  auto r = run({"games", "info", "5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, cyan("Game: Zelda") + dim("ID:      5") + dim("Chinese: 塞尔达"));
  EXPECT_EQ(bodies("/game-info"), std::vector<std::string>{std::string(R"({"token":")") + token + R"(","gameID":5})"});
  r = run({"--json", "games", "info", "5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\n  \"id\": 5,\n  \"name\": \"Zelda\",\n  \"chineseName\": \"塞尔达\"\n}\n");

  stub.on_api("/hot-games/list",
              R"([{"hot_id":1,"game_id":10,"name":"A","chinese_name":"甲","category":"rpg","default_config_id":7,"collect_count":3},)"
              R"({"hot_id":2,"game_id":11,"name":"B"},{"hot_id":3,"game_id":12,"name":"C"}])");
  r = run({"games", "hot", "--size", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("| Game ID | Name | Chinese | Category | Default | Collects |"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("| 10      | A    | 甲      | rpg      | 7       | 3        |"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("| 11      | B    | -       | -        | -       | -        |"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("| 12 "), std::string::npos) << "cut to --size";
  EXPECT_TRUE(r.out.ends_with(dim("2 hot game(s)"))) << r.out;
  r = run({"games", "hot", "--json"});
  EXPECT_EQ(r.status, 0);
  auto v = json::parse(r.out);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[1]["chinese_name"], nullptr);

  struct Failure {
    StubReply reply;
    std::string err;
  };
  const Failure failures[] = {
      {{.status = 401, .body = "expired"}, red("Session expired. Please login again with 'zentravoke login'.")},
      {{.status = 404, .body = "<html>gone</html>"}, red("Resource not found.")},
      {{.status = 418, .body = "\x1b]0;title\x07teapot\r\n"}, red("API error (418): teapot\n")},
      {{.body = "[{]"}, red("Network error: error decoding response body")},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.err);
    stub.on(Origin::api, "/game-info", f.reply);
    for (bool json_mode : {false, true}) {
      std::vector<std::string> args{"games", "info", "5"};
      if (json_mode) args.push_back("--json");
      r = run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, f.err);
    }
  }
}

TEST_F(CloudProgram, GameSkillsList) {
  auto r = run({"game-skills", "list", "--game-id", "0", "--device-type", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("game-id must be a positive number."));

  log_in();
  stub.on_api("/game-skills/list",
              R"({"game_id":9,"device_type":2,"requested_locale":"zh-CN","fallback_locale":"en",)"
              R"("supported_locales":["en","zh-CN"],"quota":{"used":1,"limit":5,"remaining":4},)"
              R"("items":[{"skill_id":3,"skill_key":"jump","name":"","default_name":"Jump","category":"move",)"
              R"("operation_id":8,"device_type":2,"operation_kind":"button","payload_schema_version":1,)"
              R"("operation_payload":{"button":"A"},"summary":"Press A"}]})");
  r = run({"game-skills", "list", "--game-id", "9", "--device-type", "2", "--locale", "zh-CN", "--keyword", " "});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("| ID | Key  | Name | Category | Kind   | Summary |"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("| 3  | jump | Jump | move     | button | Press A |"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 skill mapping(s) for game 9 / NSPro\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Daily public query quota: 1/5 game(s) used, 4 remaining\n"), std::string::npos) << r.out;
  EXPECT_EQ(bodies("/game-skills/list"),
            std::vector<std::string>{std::string(R"({"device_type":2,"game_id":9,"locale":"zh-CN","token":")") +
                                     token + "\"}"});
  r = run({"--json", "game-skills", "list", "--game-id", "9", "--device-type", "2"});
  EXPECT_EQ(r.status, 0);
  auto v = json::parse(r.out);
  EXPECT_EQ(v["items"][0]["operation_payload"]["button"], "A");
  EXPECT_EQ(r.out.find("skill mapping(s)"), std::string::npos);

  stub.on(Origin::api, "/game-skills/list", {.status = 429, .body = "try tomorrow"});
  r = run({"game-skills", "list", "--game-id", "9", "--device-type", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("Daily public game-skill query limit reached."));
  EXPECT_EQ(r.out, dim("try tomorrow"));
}

TEST_F(CloudProgram, DeviceGateAnswersLikeAnUnknownWordUnlessAdmin) {
  struct Case {
    std::vector<std::string> args;
    bool json_mode;
  };
  const Case lines[] = {
      {{"device", "register", "abc"}, false},
      {{"--json", "device", "register", "abc"}, true},
      {{"device", "register", "abc", "--json"}, true},
      {{"help", "device"}, false},
  };
  auto refused = [&](const char* why) {
    for (const auto& c : lines) {
      SCOPED_TRACE(why);
      auto r = run(c.args);
      EXPECT_EQ(r.status, 2);
      if (c.json_mode) {
        EXPECT_EQ(r.out, unknown_command_json);
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, red("Unknown command. Run: zentravoke --help"));
      }
    }
  };
  refused("not logged in");
  EXPECT_TRUE(stub.requests().empty());

  log_in();
  stub.on_api("/get-user-role", R"({"role":"developer"})");
  refused("developer");
  stub.on(Origin::api, "/get-user-role", {.status = 500, .body = ""});
  refused("lookup failed");
  stub.on(Origin::api, "/get-user-role", {.body = "not json"});
  refused("undecodable role");

  // An admin passes the gate and reaches the device command itself.
  stub.on_api("/get-user-role", R"({"role":"ADMIN"})");
  auto r = run({"device", "register", "abc"});
  EXPECT_NE(r.status, 2);
  EXPECT_EQ(r.err.find("Unknown command"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("unknown_command"), std::string::npos) << r.out;
}

TEST_F(CloudProgram, RefusedAndSilentServers) {
  log_in();
  // A port that nobody listens on: the connection is refused.
  std::string closed_url;
  {
    CloudStub gone;
    closed_url = gone.api_url();
  }
  env["ZENTRAVOKE_API_URL"] = closed_url;
  auto r = run({"games", "info", "5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("Network error: error sending request for url (" + closed_url + "/game-info)"));

  // Plain http is for loopback hosts only; nothing is sent elsewhere.
  env["ZENTRAVOKE_API_URL"] = "http://example.com";
  r = run({"games", "info", "5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("ZENTRAVOKE_API_URL=http://example.com: http:// is accepted only for a loopback host "
                       "(127.0.0.0/8, ::1, localhost)"));
  EXPECT_EQ(r.out, "");

  // A server whose certificate comes from an authority the system does not trust.
  CloudStub untrusted{zv::testkit::make_tls_identity()};
  untrusted.on_api("/game-info", R"({"id":5,"name":"Zelda"})");
  env["ZENTRAVOKE_API_URL"] = untrusted.api_url();
  r = run({"--json", "games", "info", "5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, red("Network error: error sending request for url (" + untrusted.api_url() + "/game-info)"));
  EXPECT_TRUE(untrusted.requests().empty());
}

// libcurl and libsecret are opened by the first command that needs them. Without libcurl a
// cloud command fails with status 1 and says why; without libsecret the token goes to the
// configuration file, as on a machine without a credential store.
TEST_F(CloudProgram, WithoutTheLibrariesOpenedOnFirstUse) {
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home / "run" / "no-bus").string();
  env["ZENTRAVOKE_UNLOADABLE_LIBRARIES"] = "libsecret";
  stub.on_api("/send-code", "{}");
  stub.on_api("/verify-code", json{{"token", token}, {"username", "ann"}}.dump());
  auto r = run_console({"login"}, {{"Phone number", "8615800000000"}, {"Enter verification code", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[config] The system credential store cannot be reached"), std::string::npos) << r.err;

  stub.on_api("/game-info", R"({"id":5,"name":"Zelda"})");
  stub.clear_requests();
  env["ZENTRAVOKE_UNLOADABLE_LIBRARIES"] = "libcurl,libsecret";
  r = run({"games", "info", "5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, red("Network error: cannot load libcurl (disabled by ZENTRAVOKE_UNLOADABLE_LIBRARIES)"));
  EXPECT_TRUE(stub.requests().empty());
}

}  // namespace cloud_e2e_test
}  // namespace zv::cli::testing
