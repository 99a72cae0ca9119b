/*
 * Checks the UTF-8 text helpers against hand-written tables of input and expected output:
 * trimming, word splitting, lower-casing, column width, lossy decoding, validation, encoding and
 * cutting. A table row carries a reason that SCOPED_TRACE prints when the row fails, so a new case
 * needs only a new row. Ill-formed bytes run through most groups, because the helpers take
 * arbitrary bytes and still owe a defined answer. One test runs in a child process, since the
 * failure it looks for is a memory fault that would end the test program.
 */
#include <zv/core/unicode.hpp>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace zv::core {
namespace unicode_test {

TEST(Whitespace, TrimRemovesEveryUnicodeSpaceAtBothEnds) {
  struct Case {
    std::string_view why, text, trimmed;
  };
  // The zero-width space, word joiner and BOM rows guard the other side of the rule: these
  // characters are invisible but lack the White_Space property, so trimming must leave them.
  const Case cases[] = {
      {"ASCII blanks and controls", " \t\r\n\v\fa b\t ", "a b"},
      {"no-break space", "\u00a0x\u00a0", "x"},
      {"ideographic space", "\u3000\u6f22\u3000", "\u6f22"},
      {"en quad to hair space", "\u2000\u2005\u200ax\u2009", "x"},
      {"next line, line and paragraph separators", "\u0085\u2028x\u2029", "x"},
      {"narrow no-break and medium mathematical space", "\u202fx\u205f", "x"},
      {"ogham space mark", "\u1680x", "x"},
      {"zero-width space is not white space", "\u200bx\u200b", "\u200bx\u200b"},
      {"word joiner and BOM are not white space", "\u2060x\ufeff", "\u2060x\ufeff"},
      {"only spaces", " \u3000\u00a0 ", ""},
      {"empty", "", ""},
      {"ill-formed bytes are kept", " \xff ", "\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(trim(c.text), c.trimmed);
  }
  EXPECT_EQ(trim_start("\u3000a "), "a ");
  EXPECT_EQ(trim_end("\u3000a\u00a0"), "\u3000a");
}

TEST(Whitespace, TrimEndMatchesADecodeFromTheStart) {
  // The end is read from the last ASCII byte before it: every case here puts non-ASCII bytes,
  // well-formed or not, around that point.
  struct Case {
    std::string_view why, text, trimmed;
  };
  // The stray lead byte row holds 78 e3 e3 80 80. Its last three bytes are one U+3000 and go,
  // while the first e3 belongs to no character and stays. A backward reader that took e3 e3 80 as
  // a unit would get this wrong.
  const Case cases[] = {
      {"ASCII and non-ASCII spaces mixed at the end", "x\u00e9 \u3000\t\u00a0 \u2028", "x\u00e9"},
      {"a non-space character after the spaces is kept", "x \u3000\u6f22", "x \u3000\u6f22"},
      {"a non-space character between two spaces", "\u00a0\u00e9\u00a0", "\u00a0\u00e9"},
      {"a lone continuation byte is kept", "x \x80\u3000", "x \x80"},
      {"a sequence cut short at the end is kept", "x\u3000\xe3\x80", "x\u3000\xe3\x80"},
      {"a space's last bytes after a stray lead byte", "x\xe3\u3000", "x\xe3"},
      {"a lead byte that swallows no ASCII", "x\xe3 \u00a0", "x\xe3"},
      {"only non-ASCII spaces", "\u3000\u00a0\u2029", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(trim_end(c.text), c.trimmed);
    // Trimming both ends must equal trimming the end and then the start. In the row with é between
    // two no-break spaces, trim_end leaves the leading space and trim_start then removes it.
    EXPECT_EQ(trim(c.text), trim_start(c.trimmed));
  }
}

// Trims a text of three pages whose middle page cannot be read: 0 when the trimmed text is the
// one expected, 1 when it is not; a trim that walks through the middle ends the process.
int trim_around_an_unreadable_page() {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // The mapping is never released here, as the caller runs this in a child process that exits
  // straight afterwards.
  auto* base = static_cast<char*>(::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  // A result of 2 marks a failed setup, to keep it apart from a wrong trim, which gives 1.
  if (base == MAP_FAILED) return 2;
  // The fill must come before mprotect, because writing to the middle page afterwards would fault.
  std::memset(base, 'a', 3 * page);
  // The head is 7 bytes, of which the blank and U+3000 take the first 4. The tail is 10 bytes, of
  // which é and the brace are 3 and the white space is 7. The non-ASCII é beside each brace makes
  // the trim decode there and still stop close to the ends.
  const std::string_view head = " \u3000{\u00e9", tail = "\u00e9}\u3000 \u00a0\n";
  std::memcpy(base, head.data(), head.size());
  std::memcpy(base + 3 * page - tail.size(), tail.data(), tail.size());
  if (::mprotect(base + page, page, PROT_NONE) != 0) return 2;
  const auto t = trim(std::string_view(base, 3 * page));
  const std::size_t kept_of_tail = 3;  // "\u00e9}"
  // Pointer and length are compared, not contents, since reading the contents would touch the
  // protected page. With pages of 4096 bytes the expected size is 12288 - 4 - 7 = 12277.
  return t.data() == base + 4 && t.size() == 3 * page - 4 - (tail.size() - kept_of_tail) ? 0 : 1;
}

// A trim that reads the middle page kills the child with a signal, which is not an exit with code
// 0, so the test fails without taking the other tests down. _Exit leaves the child without running
// static destructors or exit handlers.
TEST(Whitespace, TrimReadsOnlyTheEndsOfALongText) {
  // A large file is asked whether it is blank before it is parsed: the answer must not cost a
  // decode of the whole text.
  EXPECT_EXIT(std::_Exit(trim_around_an_unreadable_page()), ::testing::ExitedWithCode(0), "");
}

TEST(Whitespace, SplitIntoWordsAtRuns) {
  using V = std::vector<std::string_view>;
  // A run of mixed separators counts as one break, and blanks at the ends give no empty words. The
  // extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(split_whitespace("  a\u3000\u3000b\t\nc  "), (V{"a", "b", "c"}));
  EXPECT_EQ(split_whitespace("\t \t  "), V{});
  EXPECT_EQ(split_whitespace(""), V{});
  EXPECT_EQ(split_whitespace("one"), V{"one"});
  EXPECT_EQ(split_whitespace("\u00e9t\u00e9\u00a0\u00e0"), (V{"\u00e9t\u00e9", "\u00e0"}));
}

TEST(Lowercase, FullMappingWithFinalSigma) {
  struct Case {
    std::string_view why, text, lower;
  };
  // A capital sigma becomes final only with a cased letter before it and none after, which is why
  // the lone sigma stays medial. Output can be longer than input: U+0130 goes from 2 bytes to 3,
  // and the byte ff becomes the 3 bytes of U+FFFD. The literal "A\xff" "B" is split because B
  // would otherwise be read as another hex digit of the escape.
  const Case cases[] = {
      {"ASCII", "HeLLo-42", "hello-42"},
      {"Latin-1", "\u00c4BC", "\u00e4bc"},
      {"dotted capital I becomes i with a combining dot", "\u0130", "i\u0307"},
      {"dotless capital I is plain i outside Turkish", "I", "i"},
      {"sigma at the end of a word is final", "\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
      {"sigma inside a word is medial", "\u03a3\u0391", "\u03c3\u03b1"},
      {"lone sigma is medial", "\u03a3", "\u03c3"},
      {"final sigma before a space", "\u0391\u03a3 \u0392", "\u03b1\u03c2 \u03b2"},
      {"Cyrillic", "\u041f\u0420\u0418\u0412\u0415\u0422", "\u043f\u0440\u0438\u0432\u0435\u0442"},
      {"Deseret beyond the BMP", "\U00010400", "\U00010428"},
      {"CJK unchanged", "\u6f22\u5b57", "\u6f22\u5b57"},
      {"ill-formed byte becomes U+FFFD", "A\xff" "B", "a\ufffdb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(to_lowercase(c.text), c.lower);
  }
}

TEST(DisplayWidth, ColumnsAsTerminalsDrawThem) {
  struct Case {
    std::string_view why, text;
    std::size_t width;
  };
  // Width is counted in columns, not bytes or characters. In the jamo row the leading consonant
  // takes 2 and the vowel 0, so the syllable fills 2 columns as its precomposed form does.
  const Case cases[] = {
      {"ASCII", "abc", 3},
      {"CJK ideographs are wide", "\u6f22\u5b57", 4},
      {"Hiragana is wide", "\u3042", 2},
      {"fullwidth Latin", "\uff21", 2},
      {"Hangul syllable is wide", "\ud55c", 2},
      {"conjoining jamo vowel takes no column", "\u1100\u1161", 2},
      {"emoji is wide", "\U0001f600", 2},
      {"combining acute takes no column", "e\u0301", 1},
      {"zero-width space", "a\u200bb", 2},
      {"zero-width joiner", "a\u200db", 2},
      {"variation selector", "a\ufe0f", 1},
      {"control characters take none", "a\x1b\x07", 1},
      {"soft hyphen takes one", "\u00ad", 1},
      {"ambiguous-width Greek takes one", "\u03b1", 1},
      {"box drawing takes one", "\u2502\u2500", 2},
      {"ill-formed byte counts as replacement", "\xff", 1},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(display_width(c.text), c.width);
  }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
  struct Case {
    std::string_view why, bytes, text;
  };
  // A maximal subpart is the longest start of a sequence that could still have become valid. In
  // the last row f1 80 80, e1 80 and c2 give one U+FFFD apiece before b. The surrogate row gives
  // three, because a0 may not follow ed, so ed, a0 and 80 fail separately.
  const Case cases[] = {
      {"valid text is kept", "a\u00e9\u6f22\U0001f600", "a\u00e9\u6f22\U0001f600"},
      {"lone continuation byte", "a\x80z", "a\ufffdz"},
      {"two continuation bytes are two subparts", "\x80\xbf", "\ufffd\ufffd"},
      {"truncated three-byte sequence is one subpart", "\xe6\xbcz", "\ufffdz"},
      {"truncated at the end", "a\xf0\x9f\x98", "a\ufffd"},
      {"overlong two-byte form", "\xc0\xaf", "\ufffd\ufffd"},
      {"overlong three-byte form", "\xe0\x80\xaf", "\ufffd\ufffd\ufffd"},
      {"surrogate", "\xed\xa0\x80", "\ufffd\ufffd\ufffd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},
      {"F5 and FF are never valid", "\xf5\xff", "\ufffd\ufffd"},
      {"valid start then a bad second byte", "\xe6\x41", "\ufffdA"},
      {"Unicode's own example", "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
       "a\ufffd\ufffd\ufffdb\ufffdc\ufffd\ufffdd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(from_utf8_lossy(c.bytes), c.text);
    // Validity needs no column of its own: input is valid exactly when lossy decoding leaves it
    // unchanged.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
  }
  const std::uint8_t raw[] = {0x68, 0x69, 0xc3};
  EXPECT_EQ(from_utf8_lossy(std::span<const std::uint8_t>(raw)), "hi\ufffd");
}

TEST(Utf8, ValidationReportsWhereAndHowLong) {
  EXPECT_TRUE(validate_utf8("ok \u00e9").has_value());
  // Here 41 shows that the sequence is broken, so the error has a length. Below, the input ends
  // while f0 9f 98 could still be completed, so it is reported as incomplete instead.
  auto bad = validate_utf8("ab\xe6\x41");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(message(bad.error()), "invalid utf-8 sequence of 1 bytes from index 2");
  auto cut = validate_utf8("ab\xf0\x9f\x98");
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(message(cut.error()), "incomplete utf-8 byte sequence from index 2");
  auto overlong = validate_utf8("\xf0\x9f\x98\x80\xc0");
  ASSERT_FALSE(overlong.has_value());
  // valid_up_to is the length of the valid prefix, here the 4 bytes of the emoji, and so also the
  // index of the faulty byte.
  EXPECT_EQ(overlong.error().valid_up_to, 4u);
  // Long ASCII runs are checked a word at a time: a fault at any place of a word is found there.
  for (std::size_t at = 0; at < 20; ++at) {
    SCOPED_TRACE(at);
    std::string text(24, 'a');
    text[at] = '\xff';
    auto r = validate_utf8(text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().valid_up_to, at);
    // Overwriting the bad byte with c3 a9 turns the same place into a valid é. At position 7 the
    // pair lies across the edge of an eight-byte word. The loop stops at 19, so at + 1 stays
    // inside the 24 bytes.
    text[at] = '\xc3';
    text[at + 1] = '\xa9';
    EXPECT_TRUE(validate_utf8(text).has_value());
  }
}

TEST(Utf8, DecodeAndEncodeRoundTrip) {
  const std::u32string chars = {U'a', U'\u00e9', U'\u6f22', U'\U0001f600', U'\U0010ffff'};
  std::string text;
  for (char32_t c : chars) append_utf8(text, c);
  std::u32string back;
  // next_char moves pos past the character it returns and gives nothing at the end of the text,
  // which ends the loop.
  std::size_t pos = 0;
  while (auto c = next_char(text, pos)) back += *c;
  EXPECT_EQ(back, chars);
  EXPECT_EQ(char_count(text), 5u);
  std::string surrogate;
  // A surrogate has no UTF-8 form, so the replacement character is written and the string stays
  // valid.
  append_utf8(surrogate, 0xD800);
  EXPECT_EQ(surrogate, "\ufffd");
}

TEST(Utf8, CuttingKeepsCharactersWhole) {
  // The characters start at bytes 0, 1, 3, 6 and 10, and the text ends at 11. The expected
  // boundaries below follow from these offsets.
  const std::string_view text = "a\u00e9\u6f22\U0001f600z";  // 1 + 2 + 3 + 4 + 1 bytes
  EXPECT_EQ(take_chars(text, 0), "");
  EXPECT_EQ(take_chars(text, 3), "a\u00e9\u6f22");
  EXPECT_EQ(take_chars(text, 99), text);
  // An ill-formed byte counts as one character and is returned as it was, not replaced.
  EXPECT_EQ(take_chars("\xff\xff" "ab", 2), "\xff\xff");
  struct Case {
    std::size_t index, boundary;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6},
                        {7, 6}, {9, 6}, {10, 10}, {11, 11}, {50, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(floor_char_boundary(text, c.index), c.boundary);
  }
  // With nothing but continuation bytes there is no character start to go back to, so the index
  // itself is returned.
  EXPECT_EQ(floor_char_boundary("\x80\x80\x80\x80\x80", 4), 4u);
  EXPECT_TRUE(is_char_boundary(text, 0));
  EXPECT_TRUE(is_char_boundary(text, 3));
  EXPECT_FALSE(is_char_boundary(text, 4));
  EXPECT_TRUE(is_char_boundary(text, 11));
  // An index past the end is no boundary, whereas floor_char_boundary above brings 50 back to 11.
  EXPECT_FALSE(is_char_boundary(text, 12));
}

}  // namespace unicode_test
}  // namespace zv::core
