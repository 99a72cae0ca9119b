#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>

namespace zv::cli::app::output {
namespace output_test {

TEST(ConsoleOutput, GatedLinesAreSilentInJsonModeMarkersAreNot) {
  const Sink json(true);
  ::testing::internal::CaptureStdout();
  json.print_green("All checks passed.");
  json.print_dim("x");
  json.print_cyan("x");
  json.print_yellow("x");
  json.print_table({"A"}, {});
  success("done");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\x1b[32m✔\x1b[39m done\n");
}

TEST(ConsoleOutput, StylesAndStreams) {
  const Sink text(false);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  text.print_cyan("");
  text.print_dim("d");
  info("i");
  text.print_table({"A"}, {});
  warn("w");
  error_owned("e");
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "\x1b[36m\x1b[39m\n"
            "\x1b[2md\x1b[0m\n"
            "\x1b[36mℹ\x1b[39m i\n"
            "\x1b[2m(no results)\x1b[0m\n");
  EXPECT_EQ(err, "\x1b[33m!\x1b[39m w\n\x1b[31m✖\x1b[39m e\n");
}

TEST(ConsoleOutput, TableWithRowsPrintsEvenInJsonMode) {
  const Sink json(true);
  ::testing::internal::CaptureStdout();
  json.print_table({"A"}, {{"1"}});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "+---+\n| A |\n+===+\n| 1 |\n+---+\n");
}

// The one place where text meets the terminal: controls from outside are escaped, our own
// styles and the layout of our lines are kept, JSON is left exactly as written.
TEST(ConsoleOutput, LinesEscapeControlsButKeepOwnStyles) {
  struct Case {
    const char* why;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ordinary text is unchanged", "café ✔ 100%", "café ✔ 100%"},
      {"our styles pass", "\x1b[31m✖\x1b[39m a \x1b[2mb\x1b[0m \x1b[36mc\x1b[33md\x1b[32me\x1b[39m",
       "\x1b[31m✖\x1b[39m a \x1b[2mb\x1b[0m \x1b[36mc\x1b[33md\x1b[32me\x1b[39m"},
      {"line feeds and tabs lay out our lines", "a\n\tb\n", "a\n\tb\n"},
      {"a screen clear", "x\x1b[2Jy", "x\\u{1b}[2Jy"},
      {"a window title", "\x1b]0;T\x07", "\\u{1b}]0;T\\u{7}"},
      {"a colour that is not ours", "\x1b[1;31mred", "\\u{1b}[1;31mred"},
      {"a lone escape at the end", "x\x1b", "x\\u{1b}"},
      {"carriage return, backspace, delete", "a\rb\bc\x7f", "a\\u{d}b\\u{8}c\\u{7f}"},
      {"a C1 control",
       "a\xc2\x9b"
       "2Jb",
       "a\\u{9b}2Jb"},
      {"bytes that are not UTF-8", "a\xff\x1b[31mb", "a\uFFFD\x1b[31mb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(terminal_text(c.in), c.out);
  }
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  write_line_stdout("name \x1b[2J");
  print_error("cannot read \x1b]0;T\x07");
  write_json_stdout("\"\\u0007\x7f\"");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "name \\u{1b}[2J\n\"\\u0007\x7f\"\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\x1b[31mcannot read \\u{1b}]0;T\\u{7}\x1b[39m\n");
}

// A cloud text that reorders what follows it (a right-to-left override, an isolate) is escaped
// in lines and table cells alike, where it would turn a row around on the screen; JSON keeps it.
TEST(ConsoleOutput, BidirectionalControlsAreEscapedOutsideJson) {
  const std::string name = "report\u202egpj.exe";
  EXPECT_EQ(terminal_text("Name: " + name + "\n"), "Name: report\\u{202e}gpj.exe\n");
  EXPECT_EQ(render_table(ascii_full_grid, {"Name", "Tag"}, {{name, "\u2067x\u2069"}}),
            "+-----------------------+-------------------+\n"
            "| Name                  | Tag               |\n"
            "+===========================================+\n"
            "| report\\u{202e}gpj.exe | \\u{2067}x\\u{2069} |\n"
            "+-----------------------+-------------------+\n");
  ::testing::internal::CaptureStdout();
  print_json_value(nlohmann::json{{"name", name}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\n  \"name\": \"" + name + "\"\n}\n");
}

TEST(ConsoleOutput, JsonValueIsPrettyWithSortedKeys) {
  nlohmann::json v = nlohmann::json::object();
  v["b"] = 1;
  v["a"] = nlohmann::json::array();
  v["c"] = std::numeric_limits<double>::infinity();
  ::testing::internal::CaptureStdout();
  print_json_value(v);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\n  \"a\": [],\n  \"b\": 1,\n  \"c\": null\n}\n");
}

}  // namespace output_test
}  // namespace zv::cli::app::output
