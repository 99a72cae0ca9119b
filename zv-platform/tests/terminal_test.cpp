// Keys from the bytes a terminal sends: sequences, Ctrl and Alt, and UTF-8 characters, where an
// ill-formed sequence is a key of no kind that takes only its maximal ill-formed part.

#include <gtest/gtest.h>

#include <string>

#include <zv/platform/terminal.hpp>

namespace zv::platform::terminal {
namespace terminal_test {

using K = Key::Kind;

// Each case decodes one buffer once. Bytes placed after the first key, such as the x in "\x1b[Ax",
// must stay uncounted: that arrow uses 3 of 4 bytes.
TEST(DecodeKey, OneKeyAndTheBytesItTook) {
  struct Case {
    const char* why;
    // Built from a C string literal, so a zero byte in a case would end it early.
    std::string bytes;
    Key key;
    std::size_t used;
  };
  // Literals are split before "A" because a hex escape takes every hex digit that follows: "\xc3A"
  // would be one escape, not two bytes. For a surrogate, A0 cannot follow ED, so only ED is used;
  // E2 82 could begin a character, so both go.
  const Case cases[] = {
      {"an arrow", "\x1b[Ax", {K::up}, 3},
      {"Shift+Tab", "\x1b[Z", {K::back_tab}, 3},
      {"another sequence to its final byte", "\x1b[1;5Cq", {K::other}, 6},
      {"Ctrl+C", "\x03", {K::character, U'c', true}, 1},
      {"Alt+x", "\x1bx", {.kind = K::character, .ch = U'x', .alt = true}, 2},
      {"Escape alone", "\x1b", {K::escape}, 1},
      {"two Escapes are Alt+Escape, and the key after them is its own", "\x1b\x1bx", {.kind = K::escape, .alt = true}, 2},
      {"a three-byte character", "\xe2\x82\xac!", {K::character, U'\u20ac'}, 3},
      {"a four-byte character", "\xf0\x9f\x98\x80", {K::character, U'\U0001F600'}, 4},
      {"a character the buffer cuts short is taken whole", "\xe2\x82", {K::other}, 2},
      {"a sequence cut by a byte that does not go on it leaves that byte", "\xc3" "A", {K::other}, 1},
      {"an ill-formed part of two bytes goes whole", "\xe2\x82" "A", {K::other}, 2},
      {"U+FFFD itself is a character", "\xef\xbf\xbd", {K::character, U'\uFFFD'}, 3},
      {"a continuation byte alone", "\x80z", {K::other}, 1},
      {"an overlong form of NUL", "\xc0\x80", {K::other}, 1},
      {"a surrogate", "\xed\xa0\x80", {K::other}, 1},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", {K::other}, 1},
      {"a lead byte of no UTF-8 sequence", "\xf8\x88\x80\x80\x80", {K::other}, 1},
      {"Alt of a bad byte", "\x1b\xff", {.kind = K::other, .alt = true}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto [key, used] = decode_key(c.bytes);
    // Compares the whole key, so a modifier set where the case leaves it out fails too.
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(used, c.used);
  }
}

}  // namespace terminal_test
}  // namespace zv::platform::terminal
