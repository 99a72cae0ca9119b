// End-to-end: text from outside the program (file names, option values, settings, the cloud's
// answers) that holds control characters is printed with them escaped, by every command that
// echoes it, in its lines, questions, menus and log lines, while the program's own colours
// still reach the terminal.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/testkit/action_set_cloud.hpp>
#include <zv/testkit/cloud_stub.hpp>

#include "../cloud_e2e/pty_program.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace zv::cli::testing {
namespace outside_text_e2e_test {

const std::string exe = ZV_BINARY_DIR "/zv-cli/zentravoke";

// A name that retitles the window (OSC 0 … BEL) and clears the screen (CSI 2 J) when printed raw.
const std::string hostile = "a\x1b]0;T\x07\x1b[2Jb.json";
const std::string escaped = "a\\u{1b}]0;T\\u{7}\\u{1b}[2Jb.json";
// The same, as a command that folds letter case to read an option's value echoes it.
const std::string escaped_folded = "a\\u{1b}]0;t\\u{7}\\u{1b}[2jb.json";

// The text with the program's own styles taken out: what is left must hold no control
// character but line feeds.
std::string without_own_styles(std::string text) {
  for (const std::string style : {"\x1b[2m", "\x1b[0m", "\x1b[36m", "\x1b[33m", "\x1b[32m", "\x1b[31m", "\x1b[39m"}) {
    for (auto at = text.find(style); at != std::string::npos; at = text.find(style, at)) text.erase(at, style.size());
  }
  return text;
}

bool holds_raw_controls(const std::string& text) {
  for (unsigned char c : without_own_styles(text))
    if ((c < 0x20 && c != '\n') || c == 0x7f) return true;
  return false;
}

class OutsideText : public ::testing::Test {
 protected:
  TempDir home;
  std::map<std::string, std::string> env =
      program_env(home.path(), {{"ZENTRAVOKE_CONFIG", (home / "conf" / "config.json").string()}});
  ProgramResult run(const std::vector<std::string>& args) { return run_program(exe, args, env); }
  ProgramResult run_with(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra) {
    auto e = env;
    for (const auto& [k, v] : extra) e.insert_or_assign(k, v);
    return run_program(exe, args, e);
  }
};

TEST_F(OutsideText, EchoedNamesAndValuesAreEscaped) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    const std::string& shown = escaped;
  };
  const Case cases[] = {
      {"ble jc2 mapping validate: the file name in its error",
       {"ble", "jc2", "mapping", "validate", "--file", hostile}},
      {"ble macro validate: the file name in its error", {"ble", "macro", "validate", "--file", hostile}},
      {"ondrel macro validate: the file name in its error", {"ondrel", "macro", "validate", "--file", hostile}},
      {"ondrel macro set: a macro field's value in its error",
       {"ondrel", "macro", "set", "jump", "--trigger", "mod.ctrl", "--tap", "key.space", "--target", hostile},
       escaped_folded},
      {"perception rules lint: the file name", {"perception", "rules", "lint", hostile}},
      {"ble dfu image-info: the file name in its error", {"ble", "dfu", "image-info", hostile}},
      {"perception rules show: the pack name", {"perception", "rules", "show", hostile}},
      {"perception rules pack remove: the pack name", {"perception", "rules", "pack", "remove", hostile}},
      {"config set: key and value", {"config", "set", hostile, hostile}},
      {"a usage error: the argument it refuses", {"config", "list", hostile}},
      {"a usage error: the sub-command word it does not know", {"ble", hostile}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = run(c.args);
    EXPECT_NE(r.status, -1);
    EXPECT_FALSE(holds_raw_controls(r.out)) << r.out;
    EXPECT_FALSE(holds_raw_controls(r.err)) << r.err;
    EXPECT_NE((r.out + r.err).find(c.shown), std::string::npos) << r.out << r.err;
  }

  // What was set is listed escaped too, and stored as it was given.
  auto list = run({"config", "list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("  " + escaped + " = " + escaped + "\n"), std::string::npos) << list.out;
  EXPECT_FALSE(holds_raw_controls(list.out)) << list.out;
}

// The program's own styles go out as they always did, around the escaped text.
TEST_F(OutsideText, OwnColoursStay) {
  auto shown = run({"perception", "rules", "show", hostile});
  EXPECT_EQ(shown.status, 1);
  EXPECT_EQ(shown.out, "\x1b[36mRule pack: " + escaped + "\x1b[39m\n\x1b[33mRule pack not found.\x1b[39m\n");
  auto set =
      run({"ondrel", "macro", "set", "jump", "--trigger", "mod.ctrl", "--tap", "key.space", "--target", hostile});
  EXPECT_EQ(set.status, 2);
  EXPECT_EQ(set.err, "\x1b[31munknown macro target '" + escaped_folded + "' (expected kbm|nspro|xbox360)\x1b[39m\n");
}

// What the cloud answers (an official skill's key, a bound adapter's id and relationship) is
// escaped in the questions and menus the program writes to the terminal itself, past the lines
// of its output.
TEST_F(OutsideText, CloudTextsInQuestionsAndMenusAreEscaped) {
  zv::testkit::CloudStub stub;
  const std::string token = "tok-outside-text-e2e";
  std::filesystem::create_directories(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  env.insert_or_assign("XDG_RUNTIME_DIR", (home / "run").string());
  env.insert_or_assign("ZENTRAVOKE_API_URL", stub.api_url());
  env.insert_or_assign("ZENTRAVOKE_FACTORY_URL", stub.factory_url());
  auto console = [&](const std::vector<std::string>& args, const std::vector<Exchange>& dialogue) {
    return run_with_console(exe, args, env, dialogue);
  };
  stub.on_api("/send-code", "{}");
  stub.on_api("/verify-code", nlohmann::json{{"token", token}, {"username", "ann"}}.dump());
  auto login = console({"login"}, {{"Phone number", "8615800000000"}, {"Enter verification code", "1"}});
  ASSERT_EQ(login.status, 0) << login.err;

  zv::testkit::ActionSetCloud cloud{stub};
  cloud.add_game(nlohmann::json{{"id", 42}, {"name", "Zelda"}});
  auto created = run({"actionset", "create", "--name", "Main", "--game-id", "42"});
  ASSERT_EQ(created.status, 0) << created.err;
  const std::string id = std::to_string(cloud.action_sets(token)[0]["id"].get<std::int64_t>());
  const auto doc = nlohmann::json::parse(run({"actionset", "export", id}).out);
  const std::string group = doc["actionGroups"][3]["name"];
  const std::string action = doc["actionGroups"][3]["actions"][0]["name"];
  cloud.add_skill(42, nlohmann::json{{"skill_id", 7},
                                     {"skill_key", hostile},
                                     {"default_name", "dash"},
                                     {"aliases", nlohmann::json::array()},
                                     {"operation_id", 7},
                                     {"device_type", 1},
                                     {"operation_kind", "single"},
                                     {"payload_schema_version", 1},
                                     {"operation_payload", {{"keyboard_mouse", {{"key_codes", {44}}}}}},
                                     {"translations", nlohmann::json::array()}});
  stub.on_api("/ondrel-binding/list", nlohmann::json{{"success", true},
                                                     {"bindings",
                                                      {{{"device_id", hostile},
                                                        {"binding_uuid", hostile},
                                                        {"sync_epoch", "e"},
                                                        {"revision", 1},
                                                        {"snapshot_hash", "h"}}}}}
                                          .dump());

  struct Case {
    const char* why;
    std::vector<std::string> args;
    Exchange answer;  // typed once the question is on the terminal
  };
  const Case cases[] = {
      {"actionset apply-skill: the skill's key in the question",
       {"actionset", "apply-skill", id, "--group", group, "--action", action, "--skill-id", "7"},
       {"Apply skill", "n"}},
      // Ctrl+C leaves the menu; the session then has no adapter to fall back to.
      {"ble session: the adapter's id and relationship in the account menu",
       {"ble", "session"},
       {"Choose Ondrel session", "\x03"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = console(c.args, {c.answer});
    EXPECT_NE(r.status, 137) << "the program hung";
    EXPECT_NE(r.err.find(c.answer.question), std::string::npos) << r.err;
    // The menu moves the cursor itself, so the raw sequences are looked for, not every control.
    for (const std::string raw : {"\x1b]0;T\x07", "\x1b[2J"}) {
      EXPECT_EQ(r.out.find(raw), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(raw), std::string::npos) << r.err;
    }
    EXPECT_NE(r.err.find(escaped), std::string::npos) << r.err;
  }
}

// The foreground BLE daemon's log lines name the advertised name it was given escaped. Its
// Bluetooth stack is unusable here, so it logs the start and the failure, and ends.
TEST_F(OutsideText, DaemonLogLinesEscapeTheAdvertisedName) {
  auto r =
      run_with({"ble", "daemon", "start", "--foreground", "--session-key", "0102030405060708", "--local-name", hostile},
               {{"ZENTRAVOKE_BLE_BACKEND", "none"}});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("local_name=" + escaped), std::string::npos) << r.out;
  EXPECT_FALSE(holds_raw_controls(r.out)) << r.out;
  EXPECT_FALSE(holds_raw_controls(r.err)) << r.err;
}

}  // namespace outside_text_e2e_test
}  // namespace zv::cli::testing
