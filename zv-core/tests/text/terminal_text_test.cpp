#include <gtest/gtest.h>

#include <zv/core/terminal_json.hpp>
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
      // "exe.txt" shown as "txt.exe", and the like: each embedding, override and isolate.
      {"a right-to-left override", "invoice\u202etxt.exe", "invoice\\u{202e}txt.exe"},
      {"the embeddings, overrides and pop", "\u202a\u202b\u202c\u202d", "\\u{202a}\\u{202b}\\u{202c}\\u{202d}"},
      {"the isolates", "\u2066a\u2067b\u2068c\u2069", "\\u{2066}a\\u{2067}b\\u{2068}c\\u{2069}"},
      {"their neighbours stay", "\u2029\u2030\u2065\u206a\u200f", "\u2029\u2030\u2065\u206a\u200f"},
      {"right-to-left scripts stay", "שלום مرحبا", "שלום مرحبا"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(zv::core::escape_controls(c.in), c.out);
  }
}

// JSON text for a person: what the JSON writer leaves in its strings and a terminal acts on is
// written as the JSON escape of the same character, so the text still reads as the same value.
TEST(TerminalJson, TheWritersTextKeepsItsValue) {
  struct Case {
    const char* why;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"DEL", "{\"a\": \"x\x7fy\"}", "{\"a\": \"x\\u007fy\"}"},
      {"a C1 control",
       "\"\xc2\x9b"
       "2J\"",
       "\"\\u009b2J\""},
      {"the last C1 control and its neighbour", "\"\xc2\x9f\xc2\xa0\"", "\"\\u009f\xc2\xa0\""},
      {"a right-to-left override", "\"a\u202eb\"", "\"a\\u202eb\""},
      {"an isolate", "\"\u2066\"", "\"\\u2066\""},
      {"the writer's own escapes and layout stay", "{\n  \"a\": \"\\u001b\\n\"\n}", "{\n  \"a\": \"\\u001b\\n\"\n}"},
      {"other scripts stay", "\"塞尔达 שלום\"", "\"塞尔达 שלום\""},
      {"bytes that are not UTF-8", "\"a\xff\"", "\"a\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(zv::core::terminal_json(c.in), c.out);
  }
}

}  // namespace

}  // namespace terminal_text_test
