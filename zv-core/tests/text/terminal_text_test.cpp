#include <gtest/gtest.h>

#include <zv/core/terminal_text.hpp>

namespace terminal_text_test {

namespace {

TEST(EscapeControls, NothingFromOutsideDrivesTheTerminal) {
  struct Case {
    const char* why;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain text and other scripts stay", "Zelda: 塞尔达 \\ \"x\"", "Zelda: 塞尔达 \\ \"x\""},
      {"a title change", "\x1b]0;owned\x07", "\\u{1b}]0;owned\\u{7}"},
      {"a screen clear", "\x1b[2J", "\\u{1b}[2J"},
      {"a fake row needs a line break or a return", "a\r\n| 1 | b |", "a\\u{d}\\u{a}| 1 | b |"},
      {"tab, DEL and NUL", std::string("\t\x7f\0", 3), "\\u{9}\\u{7f}\\u{0}"},
      {"a C1 control written as UTF-8", "\xc2\x9b" "31m", "\\u{9b}31m"},
      {"bytes that are not UTF-8", "a\xff" "b", "a\xef\xbf\xbd" "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(zv::core::escape_controls(c.in), c.out);
  }
}

}  // namespace

}  // namespace terminal_text_test
