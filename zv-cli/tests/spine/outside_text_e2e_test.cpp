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
#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/virtual_adapter_process.hpp>

#include "temp_dir.hpp"

namespace zv::cli::testing {
namespace outside_text_e2e_test {

using zv::testkit::program_env;
using zv::testkit::ProgramResult;
using zv::testkit::Prompt;
using zv::testkit::run_program;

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

// A file name that, printed as it is, ends its line and starts a green "✔" line of its own.
const std::string forging = "a\n\x1b[32m✔\x1b[39m forged.json";
const std::string forging_escaped = "a\\u{a}\\u{1b}[32m✔\\u{1b}[39m forged.json";

// Whether a line of `text` (our own styles taken out) is the forged one.
bool holds_forged_line(const std::string& text) {
  const std::string plain = without_own_styles(text);
  return plain.starts_with("✔ forged") || plain.find("\n✔ forged") != std::string::npos;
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

// A file name holding a line feed cannot start a line of its own, in the lines that name the
// files a command wrote, read or could not read: macro, mapping and rule files, -o outputs,
// firmware, recordings.
TEST_F(OutsideText, FileNamesCannotStartLinesOfTheirOwn) {
  TempDir dir;  // the adapters' sockets and the files
  // The USB adapter; the BLE adapter twice: macros are read from one that greets as it links,
  // Joy-Con 2 tables from one that announces itself.
  zv::testkit::ReadyProcess usb(ZV_VIRTUAL_USB_ADAPTER_PROGRAM, {(dir / "usb.sock").string(), "--firmware", "0.12.2"});
  zv::testkit::VirtualAdapterProcess ble_macros(ZV_VIRTUAL_ADAPTER_PROGRAM, (dir / "macros.sock").string(), "normal",
                                                {"--greet"});
  zv::testkit::VirtualAdapterProcess ble_jc2(ZV_VIRTUAL_ADAPTER_PROGRAM, (dir / "jc2.sock").string(), "normal",
                                             {"--announce", "--jc2-max-chunk", "96"});
  const std::map<std::string, std::string> over_usb{
      {"ZENTRAVOKE_USB_BACKEND", "virtual:" + (dir / "usb.sock").string()}};
  const std::map<std::string, std::string> to_macros{{"ZENTRAVOKE_BLE_BACKEND", ble_macros.backend()}};
  const std::map<std::string, std::string> to_jc2{{"ZENTRAVOKE_BLE_BACKEND", ble_jc2.backend()}};
  const std::vector<std::string> ble_link{"--session-key", "0102030405060708", "--wait", "5"};
  auto with_link = [&](std::vector<std::string> args) {
    args.insert(args.end(), ble_link.begin(), ble_link.end());
    return args;
  };

  // Each command writes into a folder of its own, or reads a file made there.
  int n = 0;
  auto fresh = [&] {
    const auto folder = dir / ("files-" + std::to_string(++n));
    std::filesystem::create_directories(folder);
    return folder;
  };
  auto written = [&] { return (fresh() / forging).string(); };
  auto holding = [&](const std::string& text) {
    const auto path = fresh() / forging;
    write_file(path, text);
    return path.string();
  };
  const std::string pack =
      R"({"schema_version": 1, "rule_pack_id": "demo", "rule_pack_version": "1", "rules": [{"id": "nod", "group": "head",)"
      R"( "inputs": ["nose"], "modifier": "click", "when": {"op": "visible", "args": ["nose"]},)"
      R"( "emit": {"kind": "discrete", "label": "head.nod"}}]})";

  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      {"perception rules compile: the rule file and the output",
       {"perception", "rules", "compile", holding(pack), "-o", written()}},
      {"ondrel macro export: the file written", {"ondrel", "macro", "export", "--file", written()}, over_usb},
      {"ondrel macro validate: the file it cannot read", {"ondrel", "macro", "validate", "--file", written()}},
      {"ondrel jc2 mapping export: the file written",
       {"ondrel", "jc2", "mapping", "export", "--file", written()},
       over_usb},
      {"ondrel jc2 mapping diff: the file it cannot read",
       {"ondrel", "jc2", "mapping", "diff", "--file", written()},
       over_usb},
      {"ondrel jc2 write-mapping: the file read",
       {"ondrel", "jc2", "write-mapping", "--file", holding(R"({"km_x_keycode": 42})")},
       over_usb},
      {"ondrel dfu: the firmware file it cannot find", {"ondrel", "dfu", "ZV0001", "--firmware", written()}, over_usb},
      {"ble macro export: the file written", with_link({"ble", "macro", "export", "--file", written()}), to_macros},
      {"ble jc2 mapping export: the file written", with_link({"ble", "jc2", "mapping", "export", "--file", written()}),
       to_jc2},
      {"mock record: the output", {"mock", "record", "-o", written()}},
      {"mock replay: the recording", {"mock", "replay", written()}},
      {"hid replay: the recording", {"hid", "replay", written()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = run_with(c.args, c.env);
    EXPECT_NE(r.status, 137) << "the program hung";
    EXPECT_FALSE(holds_forged_line(r.out)) << r.out;
    EXPECT_FALSE(holds_forged_line(r.err)) << r.err;
    EXPECT_NE((r.out + r.err).find(forging_escaped), std::string::npos) << r.out << r.err;
  }
}

// What the cloud answers (an official skill's key, a bound adapter's id and relationship) is
// escaped in the questions and menus the program writes to the terminal itself, past the lines
// of its output; and an action set exported to a file whose name holds a line feed is named
// escaped.
TEST_F(OutsideText, CloudTextsInQuestionsAndMenusAreEscaped) {
  zv::testkit::CloudStub stub;
  const std::string token = "tok-outside-text-e2e";
  std::filesystem::create_directories(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  env.insert_or_assign("XDG_RUNTIME_DIR", (home / "run").string());
  env.insert_or_assign("ZENTRAVOKE_API_URL", stub.api_url());
  env.insert_or_assign("ZENTRAVOKE_FACTORY_URL", stub.factory_url());
  auto console = [&](const std::vector<std::string>& args, const std::vector<Prompt>& dialogue) {
    return zv::testkit::run_with_console({.program = exe, .args = args, .env = env}, dialogue);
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
    Prompt answer;  // typed once the question is on the terminal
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

  const std::string file = (home / forging).string();
  auto exported = run({"actionset", "export", id, "-o", file});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_FALSE(holds_forged_line(exported.out)) << exported.out;
  EXPECT_NE(exported.out.find(forging_escaped), std::string::npos) << exported.out;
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
