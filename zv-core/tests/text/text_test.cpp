/*
 * Checks helpers that split, filter, change case in and collect lists of text. The splitters
 * differ in what they remove around a piece, so similar inputs are given to each to keep the rules
 * apart. The set and view helpers are tested for order, size limit and whether they refer to the
 * caller's data, and the last test covers early exit on an error.
 */
#include <zv/core/text.hpp>

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace zv::core {
namespace text_test {

using Strings = std::vector<std::string>;

TEST(SplitTrimmed, CommaListsWithUnicodeSpaces) {
  struct Case {
    std::string_view why, text;
    Strings expected;
  };
  // Trimming comes before the test for emptiness, so a piece of nothing but blanks is dropped. The
  // trimmed blanks include the ideographic, no-break and em spaces.
  const Case cases[] = {
      {"blank and empty pieces dropped", "A , ,B", {"A", "B"}},
      {"only commas and spaces", " , , ,", {}},
      {"empty text", "", {}},
      {"non-ASCII spaces trimmed", "\u3000x\u00a0,\u2003y", {"x", "y"}},
      {"inner spaces kept", " a b ,c", {"a b", "c"}},
      {"order kept", "3,1,2", {"3", "1", "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(split_trimmed_strings(c.text), c.expected);
  }
}

TEST(AsciiCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(to_ascii_lowercase("AbC-\u00c4"), "abc-\u00c4");
  EXPECT_EQ(to_ascii_uppercase("dpad_up \u00e4"), "DPAD_UP \u00e4");
  EXPECT_TRUE(eq_ignore_ascii_case("0123ABCDEF", "0123abcdef"));
  EXPECT_FALSE(eq_ignore_ascii_case("\u00c4", "\u00e4"));
  EXPECT_FALSE(eq_ignore_ascii_case("ab", "abc"));
  // These two differ only in bit 0x20, just as upper and lower case letters do, so a comparison
  // that masks that bit without checking for a letter would call them equal.
  EXPECT_FALSE(eq_ignore_ascii_case("@", "`"));
}

TEST(SplitToStrings, WordsOfASessionLine) {
  EXPECT_EQ(split_to_strings("\t \t  "), Strings{});
  // Words are separated by runs of whitespace, and the ideographic space U+3000 counts as such.
  EXPECT_EQ(split_to_strings("  send  0x01\u3000abc\n"), (Strings{"send", "0x01", "abc"}));
}

TEST(IntegerValuesAsHex, SkipsWhatIsNotAnI64) {
  using nlohmann::json;
  // Five of the twelve are skipped: 1.5, "4", null, true and 2^63, which is one above the signed
  // maximum. Negative numbers show their two's complement bits, so -1 gives sixteen f digits, and
  // small ones are padded to two digits. The minimum is written as a subtraction because its
  // digits alone do not fit a long long.
  const std::vector<json> values = {4,    255,  4096, 1.5,  "4",  -1, nullptr,
                                    0,    true, 9223372036854775807LL,
                                    json(9223372036854775808ULL), -9223372036854775807LL - 1};
  EXPECT_EQ(integer_values_as_hex(values),
            (Strings{"0x04", "0xff", "0x1000", "0xffffffffffffffff", "0x00", "0x7fffffffffffffff",
                     "0x8000000000000000"}));
}

TEST(ListTransforms, WordFilters) {
  // Unlike `to_ascii_lowercase`, this changes non-ASCII letters as well.
  EXPECT_EQ(lowercase_words(Strings{"\u00c4BC", "Err"}), (Strings{"\u00e4bc", "err"}));
}

TEST(ListTransforms, Splits) {
  EXPECT_EQ(split_nonempty_lines("\r\n"), Strings{});
  EXPECT_EQ(split_nonempty_lines("one line"), Strings{"one line"});
  // Empty lines go, but a line of blanks stays. One carriage return is removed at the end of a
  // line, even on the last line, which has no newline; the next case shows that a second one is
  // kept.
  EXPECT_EQ(split_nonempty_lines("a\r\n\nb\n  \nc\r"), (Strings{"a", "b", "  ", "c"}));
  EXPECT_EQ(split_nonempty_lines("x\r\r\n"), Strings{"x\r"});
  EXPECT_EQ(split_nonempty_commas(",a,,b,"), (Strings{"a", "b"}));
  // Pieces are not trimmed here, in contrast to `split_trimmed_strings`.
  EXPECT_EQ(split_nonempty_commas(" a , b"), (Strings{" a ", " b"}));
  EXPECT_EQ(split_nonempty_commas(""), Strings{});
  EXPECT_EQ(repeat_text("01 02", 3), (Strings{"01 02", "01 02", "01 02"}));
  EXPECT_EQ(repeat_text("x", 0), Strings{});
}

TEST(ListTransforms, SetDifferenceBothWays) {
  const std::set<std::string> old_ids = {"a", "b", "c"}, new_ids = {"b", "c", "d"};
  // Gives the elements of the first set that the second lacks. The result refers to the first set,
  // which must therefore outlive it and keep those elements.
  auto added = set_difference(new_ids, old_ids);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].get(), "d");
  EXPECT_EQ(&added[0].get(), &*new_ids.find("d"));  // a reference, not a copy
  auto removed = set_difference(old_ids, new_ids);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].get(), "a");
  EXPECT_TRUE(set_difference(old_ids, old_ids).empty());
  const std::unordered_set<int> some = {1, 2}, none;
  EXPECT_EQ(set_difference(some, none).size(), 2u);
}

TEST(ListTransforms, ViewItemsNewestFirstAndBounded) {
  std::deque<std::string> buffer;
  for (int i = 0; i < 5; ++i) buffer.push_back("line " + std::to_string(i));
  auto five = collect_view_items_bounded(buffer);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five.front(), "line 4");
  EXPECT_EQ(five.back(), "line 0");
  for (int i = 5; i < 50; ++i) buffer.push_back("line " + std::to_string(i));
  // With 50 lines the result stops at twenty, counted from the newest: 49 down to 30. The buffer
  // itself keeps all its lines.
  auto twenty = collect_view_items_bounded(buffer);
  ASSERT_EQ(twenty.size(), 20u);
  EXPECT_EQ(twenty.front(), "line 49");
  EXPECT_EQ(twenty.back(), "line 30");
  EXPECT_EQ(buffer.size(), 50u);
}

TEST(ListTransforms, CollectAllStopsAtTheFirstError) {
  const Strings words = {"1", "x", "3"};
  int calls = 0;
  // The counter shows the early exit: "1" succeeds, "x" fails, and "3" is not visited, so there
  // are two calls. The error comes back unchanged and the value already collected is not returned.
  auto r = collect_all(words, [&](const std::string& w) -> std::expected<int, std::string> {
    ++calls;
    if (w == "x") return std::unexpected("bad " + w);
    return std::stoi(w);
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "bad x");
  EXPECT_EQ(calls, 2);
  auto ok = collect_all(Strings{"1", "2"}, [](const std::string& w) -> std::expected<int, std::string> {
    return std::stoi(w);
  });
  EXPECT_EQ(*ok, (std::vector<int>{1, 2}));
}

}  // namespace text_test
}  // namespace zv::core
