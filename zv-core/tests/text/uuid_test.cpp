/*
 * Checks that Uuid parsing accepts several spellings of one value, that refused text gives an
 * exact message, and that a list of texts is parsed as a whole or fails with its first fault. The
 * accepted forms are compared through their canonical text, and the value is then checked byte by
 * byte at its ends, by comparison and by hashing. Messages are compared in full, so a change of
 * wording or of position counting fails here.
 */
#include <zv/core/uuid.hpp>

#include <gtest/gtest.h>

#include <unordered_set>

namespace zv::core {
namespace uuid_test {

constexpr std::string_view canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(Uuid, AcceptedFormsGiveOneValue) {
  const std::string_view forms[] = {
      "67e55044-10b1-426f-9247-bb680e5fe0c8",
      "67E55044-10B1-426F-9247-BB680E5FE0C8",
      "67e5504410b1426f9247bb680e5fe0c8",
      "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
      "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
  };
  for (auto f : forms) {
    SCOPED_TRACE(f);
    auto u = Uuid::parse(f);
    ASSERT_TRUE(u.has_value()) << message(u.error());
    EXPECT_EQ(u->to_string(), canonical);
  }
  // Dereferencing without a check is fine here, because the loop above has already parsed this
  // same text under an ASSERT.
  auto u = *Uuid::parse(canonical);
  EXPECT_EQ(u.to_simple_string(), "67e5504410b1426f9247bb680e5fe0c8");
  EXPECT_EQ(u.to_upper_string(), "67E55044-10B1-426F-9247-BB680E5FE0C8");
  // Bytes are in the order of the written digits: the first pair, 67, is byte 0 and the last, c8,
  // is byte 15.
  EXPECT_EQ(u.bytes()[0], 0x67);
  EXPECT_EQ(u.bytes()[15], 0xc8);
  // The first argument holds the first 16 digits, the second the remaining 16.
  EXPECT_EQ(u, Uuid::from_u64_pair(0x67e5504410b1426fULL, 0x9247bb680e5fe0c8ULL));
  EXPECT_TRUE(Uuid().is_nil());
  EXPECT_FALSE(u.is_nil());
  // The repeated value must collapse to one entry, which needs hash and equality to agree. With
  // the nil value that makes two.
  std::unordered_set<Uuid> set{u, u, Uuid()};
  EXPECT_EQ(set.size(), 2u);
}

TEST(Uuid, RefusalsExplainTheFault) {
  struct Case {
    std::string_view why, text, message;
  };
  // The rows also fix which fault wins and how it is counted. A bad character is reported before
  // any length or group fault, and its position counts characters from 1, with an opening brace
  // included: 30 digits before é put it at 31. Groups are numbered from 0. The row with the short
  // first group still has 36 characters in total, so the overall length alone cannot catch it, and
  // group 0 is named although group 1 is wrong too.
  const Case cases[] = {
      {"empty", "", "invalid length: expected length 32 for simple format, found 0"},
      {"simple form one digit short", "67e5504410b1426f9247bb680e5fe0c",
       "invalid length: expected length 32 for simple format, found 31"},
      {"letter outside a-f", "67e5504410b1426f9247bb680e5fe0cg",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
       "found `g` at 32"},
      {"non-ASCII character named whole", "67e5504410b1426f9247bb680e5fe0\u00e9",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
       "found `\u00e9` at 31"},
      {"index counts the brace", "{67e55044-10b1-426f-9247-bb680e5fe0cz}",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
       "found `z` at 37"},
      {"blank around the text", " 67e55044-10b1-426f-9247-bb680e5fe0c8",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
       "found ` ` at 1"},
      {"four groups", "67e55044-10b1-426f-9247bb680e5fe0c8",
       "invalid group count: expected 5, found 4"},
      {"braces around the simple form", "{67e5504410b1426f9247bb680e5fe0c8}",
       "invalid group count: expected 5, found 1"},
      {"first group short", "67e5504-410b1-426f-9247-bb680e5fe0c8",
       "invalid group length in group 0: expected 8, found 7"},
      {"third group long", "67e55044-10b1-426f0-9247-bb680e5fe0c",
       "invalid group length in group 2: expected 4, found 5"},
      {"last group long", "67e55044-10b1-426f-9247-bb680e5fe0c81",
       "invalid group length in group 4: expected 12, found 13"},
      {"last group long in braces", "{67e55044-10b1-426f-9247-bb680e5fe0c81}",
       "invalid group length in group 4: expected 12, found 13"},
      {"URN prefix in capitals", "URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
       "found `U` at 1"},
      {"not UTF-8", "67e5504410b1426f9247bb680e5fe0\xff\xff", "non-UTF8 input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto u = Uuid::parse(c.text);
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(message(u.error()), c.message);
  }
}

TEST(Uuid, ListParseStopsAtTheFirstBadText) {
  const std::vector<std::string> good = {std::string(canonical), "00000000000000000000000000000001"};
  auto all = parse_uuids(good);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[1].to_string(), "00000000-0000-0000-0000-000000000001");

  // The third text is bad as well, but its fault would be the letter l at 2. The message about n
  // at 1 therefore proves that the first bad text was the one reported.
  const std::vector<std::string> mixed = {std::string(canonical), "nope", "also-bad-but-later"};
  auto r = parse_uuids(mixed);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(message(r.error()),
            "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
            "found `n` at 1");
  // An empty list is a success with no values, not an error.
  EXPECT_TRUE(parse_uuids(std::vector<std::string>{})->empty());
}

}  // namespace uuid_test
}  // namespace zv::core
