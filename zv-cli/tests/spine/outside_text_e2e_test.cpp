// End-to-end: text from outside the program (file names, option values, settings) that holds
// control characters is printed with them escaped, by every command that echoes it, while the
// program's own colours still reach the terminal.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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

}  // namespace outside_text_e2e_test
}  // namespace zv::cli::testing
