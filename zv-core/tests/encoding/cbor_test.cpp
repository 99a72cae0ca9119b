/*
 * Checks the CBOR codec at the level of exact bytes: what encode writes, what decode keeps, and
 * which fault and offset it reports for bad input. Most tests are tables of hex strings that are
 * decoded, compared and encoded again, so a lost detail such as key order, a tag or a float's sign
 * shows as a difference. The later tests bound memory and nesting, cut a valid item at each
 * position, and run two sets of vectors from the test data directory. There fold_bignums brings
 * values to a common form before they are compared.
 */
#include <zv/core/cbor.hpp>

#include <cmath>

#include <gtest/gtest.h>

#include "testdata.hpp"

namespace zv::core::cbor {
namespace cbor_test {

using testing::unhex;

}  // namespace cbor_test

// Failures show values as their encoding.
void PrintTo(const CborValue& v, std::ostream* os) { *os << hex::encode(encode(v)); }

namespace cbor_test {

CborValue text(std::string_view s) { return CborValue::text(s); }
CborValue uint(std::uint64_t v) { return CborValue::unsigned_integer(v); }

// Keeps the failure messages below usable on either outcome, because error() may not be called on
// a result that holds a value.
std::string error_text(const std::expected<CborValue, CborError>& r) {
  return r.has_value() ? "(success)" : message(r.error());
}

TEST(Cbor, SmpRequestBodiesAreByteExact) {
  EXPECT_EQ(encode(CborMap{}), (Bytes{0xa0}));

  const Bytes hash(32, 0xab);
  const CborValue state_set = CborMap{{text("hash"), CborValue::bytes(hash)},
                                      {text("confirm"), CborValue::boolean(false)}};
  // a2 opens a map of two pairs, 64 is a text of four bytes followed by "hash", and 58 20
  // announces 32 bytes.
  Bytes expected = unhex("a264686173685820");
  expected.insert(expected.end(), hash.begin(), hash.end());
  const Bytes confirm_false = unhex("67636f6e6669726df4");
  expected.insert(expected.end(), confirm_false.begin(), confirm_false.end());
  EXPECT_EQ(encode(state_set), expected);
  // 8 bytes of heads and key, 32 of hash and 9 for the "confirm" pair make 49.
  EXPECT_EQ(encode(state_set).size(), 49u);

  const CborValue confirm = CborMap{{text("confirm"), CborValue::boolean(true)}};
  EXPECT_EQ(encode(confirm), unhex("a167636f6e6669726df5"));

  // Keys stay in insertion order, not sorted: "off" before "data".
  const CborValue chunk = CborMap{{text("image"), uint(0)},
                                  {text("off"), uint(4096)},
                                  {text("data"), CborValue::bytes(Bytes{1, 2})}};
  EXPECT_EQ(encode(chunk), unhex("a365696d61676500636f666619100064646174614201" "02"));
}

TEST(Cbor, IntegersTakeTheShortestForm) {
  struct Case {
    std::string_view why;
    // Held as a sign flag and an unsigned number n, where a negative value is -1 - n. So -25 is
    // stored as n = 24 and encoded as 38 18, and {true, UINT64_MAX} is -2^64, which no 64-bit
    // signed type can hold.
    CborInteger value;
    std::string_view hex;
  };
  const Case cases[] = {
      {"largest immediate", CborInteger::from_u64(23), "17"},
      {"first one-byte", CborInteger::from_u64(24), "1818"},
      {"largest one-byte", CborInteger::from_u64(255), "18ff"},
      {"first two-byte", CborInteger::from_u64(256), "190100"},
      {"first four-byte", CborInteger::from_u64(65536), "1a00010000"},
      {"first eight-byte", CborInteger::from_u64(1ull << 32), "1b0000000100000000"},
      {"u64 max", CborInteger::from_u64(UINT64_MAX), "1bffffffffffffffff"},
      {"minus one", CborInteger::from_i64(-1), "20"},
      {"minus 25", CborInteger::from_i64(-25), "3818"},
      {"i64 min", CborInteger::from_i64(INT64_MIN), "3b7fffffffffffffff"},
      {"-2^64, beyond i64", CborInteger{true, UINT64_MAX}, "3bffffffffffffffff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(encode(c.value), unhex(c.hex));
    auto back = decode(unhex(c.hex));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, CborValue{c.value});
  }
}

TEST(Cbor, IntegersBeyondI64KeepTheirValue) {
  struct Case {
    std::string_view why;
    std::string_view hex;
    // Empty where the value lies outside the signed range; to_i64 must then answer nothing and not
    // a wrapped number.
    std::optional<std::int64_t> i64;
    std::string_view decimal;
  };
  const Case cases[] = {
      {"2^63 is no i64", "1b8000000000000000", std::nullopt, "9223372036854775808"},
      {"u64 max", "1bffffffffffffffff", std::nullopt, "18446744073709551615"},
      {"i64 max", "1b7fffffffffffffff", INT64_MAX, "9223372036854775807"},
      {"i64 min", "3b7fffffffffffffff", INT64_MIN, "-9223372036854775808"},
      {"-2^63 - 1", "3b8000000000000000", std::nullopt, "-9223372036854775809"},
      {"-2^64", "3bffffffffffffffff", std::nullopt, "-18446744073709551616"},
      {"zero", "00", 0, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto v = decode(unhex(c.hex));
    ASSERT_TRUE(v.has_value());
    const auto* i = v->get_if<CborInteger>();
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->to_i64(), c.i64);
    EXPECT_EQ(i->to_string(), c.decimal);
  }
  // low_bits gives the two's complement pattern, 2^64 - 3 here, while to_u64 refuses any negative
  // value.
  EXPECT_EQ(CborInteger::from_i64(-3).low_bits(), static_cast<std::uint64_t>(-3));
  EXPECT_EQ(CborInteger::from_i64(-3).to_u64(), std::nullopt);
}

TEST(Cbor, FloatsUseTheShortestExactWidth) {
  struct Case {
    std::string_view why;
    double value;
    std::string_view hex;
  };
  const Case cases[] = {
      {"zero", 0.0, "f90000"},
      {"negative zero", -0.0, "f98000"},
      {"1.5 fits half", 1.5, "f93e00"},
      {"65504 largest half", 65504.0, "f97bff"},
      {"smallest half subnormal", 5.960464477539063e-8, "f90001"},
      {"100000 needs single", 100000.0, "fa47c35000"},
      {"1.1 needs double", 1.1, "fb3ff199999999999a"},
      {"infinity", INFINITY, "f97c00"},
      {"negative infinity", -INFINITY, "f9fc00"},
      {"quiet NaN", NAN, "f97e00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The width is the smallest that gives the same value back: 100000 is above 65504, the largest
    // half, so it takes a single, and 1.1 has no finite binary form, so it keeps all eight bytes
    // of the double.
    EXPECT_EQ(encode(CborValue::floating(c.value)), unhex(c.hex));
    auto back = decode(unhex(c.hex));
    ASSERT_TRUE(back.has_value());
    // This works for the NaN row as well, because CborValue treats NaN as equal to NaN, unlike a
    // plain double comparison.
    EXPECT_EQ(*back, CborValue::floating(c.value));
  }
}

TEST(Cbor, MapsKeepOrderDuplicatesAndAnyKeyType) {
  // {"rc": 0, 1: "x", "rc": 6, [1]: null}
  const Bytes wire = unhex("a462726300016178627263068101f6");
  auto v = decode(wire);
  ASSERT_TRUE(v.has_value()) << error_text(v);
  const auto* map = v->get_if<CborMap>();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->size(), 4u);
  // The map is a sequence of pairs in wire order, so entries are reached by position; that is also
  // the way to a key that is not text or is hidden by a later duplicate.
  EXPECT_EQ((*map)[1].first, uint(1));
  EXPECT_EQ((*map)[3].first, (CborValue{CborArray{uint(1)}}));
  ASSERT_NE(v->find("rc"), nullptr);
  EXPECT_EQ(*v->find("rc"), uint(6)) << "the last of a repeated key wins";
  EXPECT_EQ(v->find("off"), nullptr);
  EXPECT_EQ(encode(*v), wire) << "order and duplicates survive a round trip";
}

TEST(Cbor, TagsSimpleValuesAndUndefinedAreKept) {
  struct Case {
    std::string_view why;
    std::string_view hex;
    std::string_view kind;
  };
  const Case cases[] = {
      {"date-time tag", "c074323031332d30332d32315432303a30343a30305a", "Tag"},
      {"bignum tag keeps its bytes", "c249010000000000000000", "Tag"},
      {"undefined", "f7", "Undefined"},
      {"simple 16", "f0", "Simple"},
      {"simple 255", "f8ff", "Simple"},
      {"null", "f6", "Null"},
      {"true", "f5", "Bool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto v = decode(unhex(c.hex));
    ASSERT_TRUE(v.has_value()) << error_text(v);
    EXPECT_EQ(kind_name(*v), c.kind);
    // Encoding again must give the same bytes, so a value whose meaning is not known to the
    // program still passes through unchanged.
    EXPECT_EQ(encode(*v), unhex(c.hex));
  }
  // The nine bytes 01 00 ... 00 stand for 2^64, one more than an unsigned 64-bit integer holds.
  // The decoder does not convert them: tag 2 and the bytes stay as they came.
  auto big = decode(unhex("c249010000000000000000"));
  const auto* tagged = big->get_if<CborTagged>();
  ASSERT_NE(tagged, nullptr);
  EXPECT_EQ(tagged->tag(), 2u);
  EXPECT_EQ(tagged->content(), CborValue::bytes(unhex("010000000000000000")));
}

TEST(Cbor, IndefiniteLengthsDecodeToDefiniteValues) {
  auto v = decode(unhex("bf61610161629f0203ffff"));  // {_ "a": 1, "b": [_ 2, 3]}
  ASSERT_TRUE(v.has_value()) << error_text(v);
  // The open-ended heads bf and 9f come back as a2 and 82, with the counts filled in and the ff
  // breaks gone.
  EXPECT_EQ(encode(*v), unhex("a26161016162820203"));
  // A byte string sent in chunks, 01 02 and 03 04 05, is joined into one value.
  EXPECT_EQ(decode(unhex("5f42010243030405ff")), CborValue::bytes(Bytes{1, 2, 3, 4, 5}));

  DecodeOptions strict;
  // With the option off even an empty open-ended array, 9f ff, is refused.
  strict.allow_indefinite = false;
  auto refused = decode(unhex("9fff"), strict);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, CborError::Kind::invalid_indefinite);
}

TEST(Cbor, MalformedInputIsRefusedWithTheFault) {
  using K = CborError::Kind;
  struct Case {
    std::string_view why;
    std::string_view hex;
    K kind;
    // Where the fault lies, counted from 0. A fault of an item as a whole points at its first
    // byte, so bad UTF-8 in 62c0ae gives 0. A stray break or chunk points at itself: in bf01ff the
    // break sits at 2. Content that runs out after a complete head gives the end of the input, as
    // 9 does for the nine-byte array head.
    std::size_t offset;
  };
  const Case cases[] = {
      {"empty input", "", K::unexpected_end, 0},
      {"missing argument bytes", "1900", K::unexpected_end, 1},
      {"byte string longer than the input", "5a ffffffff 00", K::unexpected_end, 6},
      {"array count larger than the input", "9bffffffffffffffff", K::unexpected_end, 9},
      {"map count larger than the input", "bb7fffffffffffffff0000", K::unexpected_end, 11},
      {"reserved additional info", "1c", K::reserved_additional_info, 0},
      {"indefinite integer", "1f", K::invalid_indefinite, 0},
      {"indefinite tag", "df00", K::invalid_indefinite, 0},
      {"break at top level", "ff", K::unexpected_break, 0},
      {"break as a map value", "bf01ff", K::unexpected_break, 2},
      {"text chunk inside bytes", "5f6161ff", K::invalid_chunk, 1},
      {"nested indefinite chunk", "5f5fffff", K::invalid_chunk, 1},
      {"invalid UTF-8", "62c0ae", K::invalid_utf8, 0},
      {"surrogate in UTF-8", "63eda080", K::invalid_utf8, 0},
      {"two-byte simple below 32", "f818", K::invalid_simple, 0},
      {"trailing byte", "0000", K::trailing_data, 1},
      {"epoch date around a map", "c1a1616100", K::invalid_tag_content, 0},
      {"bignum around text", "c26130", K::invalid_tag_content, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string hex{c.hex};
    // The blanks in one of the rows only separate its parts for the reader.
    std::erase(hex, ' ');
    auto r = decode(unhex(hex));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind) << message(r.error());
    EXPECT_EQ(r.error().offset, c.offset) << message(r.error());
  }
  EXPECT_EQ(message(CborError{K::unexpected_end, 3}), "unexpected end of input at offset 3");
}

TEST(Cbor, NestedCountsCannotMultiplyAllocation) {
  // 256 arrays each claiming a million items, over one megabyte of zeros:
  // reserving every claimed count would ask for gigabytes.
  Bytes b;
  // Each head 9a 000f4240 claims 1,000,000 items. The depth stays within the default limit of 256
  // levels, so the error is the end of input and not depth_exceeded. The innermost array gets all
  // its zeros, and the one around it then runs out after its first item.
  for (int i = 0; i < 255; ++i) b.insert(b.end(), {0x9a, 0x00, 0x0f, 0x42, 0x40});
  b.insert(b.end(), 1000000, 0x00);
  auto r = decode(b);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, CborError::Kind::unexpected_end);
}

TEST(Cbor, DebugTextNamesKindAndContent) {
  struct Case {
    std::string_view hex;
    std::string_view text;
  };
  // A whole float keeps its decimal point, so f93c00 prints as Float(1.0) and cannot be mistaken
  // for Integer(1).
  const Case cases[] = {
      {"f5", "Bool(true)"},
      {"f6", "Null"},
      {"f7", "Undefined"},
      {"3bffffffffffffffff", "Integer(-18446744073709551616)"},
      {"42010a", "Bytes([1, 10])"},
      {"62612e", "Text(\"a.\")"},
      {"f93e00", "Float(1.5)"},
      {"f93c00", "Float(1.0)"},
      {"c11a514b67b0", "Tag(1, Integer(1363896240))"},
      {"a2616101f0f6", "Map([(Text(\"a\"), Integer(1)), (Simple(16), Null)])"},
      {"8201820203", "Array([Integer(1), Array([Integer(2), Integer(3)])])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    auto v = decode(unhex(c.hex));
    ASSERT_TRUE(v.has_value()) << error_text(v);
    EXPECT_EQ(debug_text(*v), c.text);
  }
}

TEST(Cbor, DecodePrefixIgnoresWhatFollows) {
  const Bytes wire = unhex("a0deadbeef");
  auto r = decode_prefix(wire);
  ASSERT_TRUE(r.has_value());
  // a0 alone is a complete empty map, so one byte is consumed and the four after it are left to
  // the caller. Plain decode would report them as trailing data.
  EXPECT_EQ(r->consumed, 1u);
  EXPECT_EQ(r->value, CborValue{CborMap{}});
}

TEST(Cbor, NestingIsBounded) {
  // For an opener that takes a single item, such as 81 (an array of one), each byte adds a level
  // and the final 00 is the innermost item.
  auto nested = [](std::size_t levels, std::uint8_t opener) {
    Bytes b(levels, opener);
    b.push_back(0x00);
    return b;
  };
  EXPECT_TRUE(decode(nested(256, 0x81)).has_value()) << "256 levels are allowed";
  // An array of one, an open-ended array, a tag and a map of one: the limit has to count each way
  // of nesting. In the a1 row the levels go down through map keys.
  for (std::uint8_t opener : {0x81, 0x9f, 0xc1, 0xa1}) {
    SCOPED_TRACE(opener);
    // No innermost item follows, so the input is also cut short. The depth fault must be reported
    // first, long before 100,000 levels could use up the stack of a recursive decoder.
    Bytes deep(100000, opener);
    auto r = decode(deep);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, CborError::Kind::depth_exceeded);
  }
  DecodeOptions shallow;
  shallow.max_depth = 2;
  EXPECT_TRUE(decode(nested(2, 0x81), shallow).has_value());
  // The limit itself is allowed and one level more is not: with max_depth 2, two arrays pass and
  // three fail.
  EXPECT_EQ(decode(nested(3, 0x81), shallow).error().kind, CborError::Kind::depth_exceeded);
}

TEST(Cbor, EveryTruncationOfAValidItemIsRefused) {
  const CborValue value = CborMap{
      {text("hash"), CborValue::bytes(Bytes(32, 0x5a))},
      {text("confirm"), CborValue::boolean(true)},
      {text("off"), uint(1ull << 32)},
      {text("neg"), CborValue::integer(-70000)},
      {text("ver"), CborValue::floating(1.1)},
      {text("tags"), CborTagged{1, CborValue::floating(INFINITY)}},
      {text("list"), CborArray{uint(1), text("\xc3\xa9"), CborValue::floating(100000.0)}},
  };
  // One more entry, 0: an indefinite byte string, so that chunks are cut too.
  Bytes wire = encode(value);
  // The map has seven entries, and a count below 24 sits in the head byte itself, so adding 1
  // turns a7 into a8. With 24 entries or more this would no longer hold.
  wire[0] += 1;
  // Key 00, then 5f, the chunk 42 01 02 and the break ff.
  const Bytes entry = unhex("005f420102ff");
  wire.insert(wire.end(), entry.begin(), entry.end());
  auto decoded = decode(wire);
  ASSERT_TRUE(decoded.has_value()) << error_text(decoded);
  ASSERT_EQ(decoded->get_if<CborMap>()->size(), 8u);
  // Covers every proper prefix, the empty one included. decode_prefix would accept a shorter
  // complete item at the front, so a refusal shows that no cut is taken for a whole value.
  for (std::size_t cut = 0; cut < wire.size(); ++cut) {
    SCOPED_TRACE(cut);
    auto r = decode_prefix(std::span{wire}.first(cut));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, CborError::Kind::unexpected_end);
  }
}

// Bignums of at most 64 bits as the plain integers they equal, longer ones
// without leading zero bytes, so that the conformance data's preferred forms
// can be compared with what we keep.
CborValue fold_bignums(const CborValue& v) {
  if (const auto* t = v.get_if<CborTagged>()) {
    const auto* b = t->content().get_if<CborBytes>();
    // Only tags 2 and 3 around a byte string are bignums; any other tag is kept and just its
    // content is folded.
    if ((t->tag() == 2 || t->tag() == 3) && b != nullptr) {
      auto first = std::find_if(b->begin(), b->end(), [](std::uint8_t x) { return x != 0; });
      // Counted after the leading zeros, so 00 00 05 has one significant byte and becomes 5, and
      // an empty string becomes 0. The nine bytes that stand for 2^64 do not fit and stay a tagged
      // byte string.
      if (b->end() - first <= 8) {
        std::uint64_t raw = 0;
        // Builds the number from its most significant byte: 01 02 gives 1, then 1 * 256 + 2 = 258.
        for (auto it = first; it != b->end(); ++it) raw = raw << 8 | *it;
        // Tag 3 means -1 - n, the very form CborInteger stores for negatives, so the raw number
        // goes in with the flag set and needs no arithmetic that could overflow.
        return CborInteger{t->tag() == 3, raw};
      }
      return CborTagged{t->tag(), CborValue{CborBytes(first, b->end())}};
    }
    return CborTagged{t->tag(), fold_bignums(t->content())};
  }
  if (const auto* a = v.get_if<CborArray>()) {
    CborArray out;
    for (const auto& x : *a) out.push_back(fold_bignums(x));
    return out;
  }
  if (const auto* m = v.get_if<CborMap>()) {
    CborMap out;
    // Keys are folded as well as values, since a bignum may stand in either place. Order and
    // duplicates stay as they are.
    for (const auto& [k, x] : *m) out.emplace_back(fold_bignums(k), fold_bignums(x));
    return out;
  }
  return v;
}

// Decided by file name. The encoder writes definite lengths only, so rows from these files are
// compared by value and not by bytes.
bool uses_indefinite_lengths(std::string_view file) { return file.find("streaming") != file.npos; }

TEST(Cbor, ConformanceVectors) {
  const auto path = testing::testdata_dir("cbor") / "cases.tsv";
  ASSERT_TRUE(std::filesystem::exists(path)) << "no CBOR vectors at " << path;
  int ok = 0;
  int refused = 0;
  for (const auto& row : testing::read_tsv(path)) {
    // Columns 0 to 2 label the row, 3 says whether decoding must fail, 4 whether encoding gives
    // the input back, 5 is the input in hex and 6 its preferred form. The size check comes first
    // so that a short row does not lead to reads past its end.
    ASSERT_GE(row.size(), 7u);
    SCOPED_TRACE(row[0] + " #" + row[1] + ": " + row[2]);
    const Bytes encoded = unhex(row[5]);
    // Two hex digits to a byte. If the conversion dropped something, the row would test other
    // input than the file gives.
    ASSERT_EQ(encoded.size() * 2, row[5].size());
    // The deepest good vectors nest about 500 levels: well-formed CBOR, and
    // the depth bound has its own test.
    DecodeOptions deep;
    deep.max_depth = 1024;
    auto v = decode(encoded, deep);
    if (row[3] == "fail") {
      EXPECT_FALSE(v.has_value()) << "decoded a bad vector";
      ++refused;
      continue;
    }
    ASSERT_TRUE(v.has_value()) << error_text(v);
    // Two ways to pass: the same bytes again, or, where the input is not in its shortest form, the
    // same value as the preferred form once both are folded.
    if (row[4] == "true") {
      EXPECT_EQ(encode(*v), encoded);
    } else {
      const Bytes preferred = unhex(row[6]);
      auto want = decode(preferred, deep);
      ASSERT_TRUE(want.has_value()) << error_text(want);
      EXPECT_EQ(fold_bignums(*v), fold_bignums(*want));
      if (!uses_indefinite_lengths(row[0])) {
        EXPECT_EQ(encode(fold_bignums(*v)), preferred);
      }
    }
    ++ok;
  }
  // The totals guard against a cut or wrongly read data file, with which the loop would pass while
  // checking little or nothing.
  EXPECT_EQ(refused, 47);
  EXPECT_GT(ok, 1300);
}

TEST(Cbor, Rfc7049AppendixA) {
  const auto path = testing::testdata_dir("cbor") / "rfc7049-appendix_a.json";
  ASSERT_TRUE(std::filesystem::exists(path)) << "no CBOR examples at " << path;
  const std::string json = testing::read_file(path);
  int seen = 0;
  // Entries read {"cbor": ..., "hex": "...", "roundtrip": true|false, ...}.
  for (std::size_t at = json.find("\"hex\""); at != std::string::npos;
       at = json.find("\"hex\"", at + 1)) {
    // A plain text scan instead of a JSON parser: past the key to its colon, then to the quote
    // that opens the value. It relies on "hex" coming before "roundtrip" in an entry and on the
    // hex text holding no quotes.
    const auto open = json.find('"', json.find(':', at)) + 1;
    const std::string hex = json.substr(open, json.find('"', open) - open);
    const auto flag = json.find(':', json.find("\"roundtrip\"", open)) + 1;
    // Skips blanks after the colon and compares four characters, so anything but true counts as
    // false.
    const bool roundtrip = json.compare(json.find_first_not_of(' ', flag), 4, "true") == 0;
    SCOPED_TRACE(hex);
    if (hex == "f818") {
      // simple(24) in its two-byte form was allowed here and is malformed
      // in the current standard, which we follow.
      EXPECT_FALSE(decode(unhex(hex)).has_value());
      ++seen;
      continue;
    }
    auto v = decode(unhex(hex));
    ASSERT_TRUE(v.has_value()) << error_text(v);
    if (roundtrip) {
      EXPECT_EQ(encode(*v), unhex(hex));
    }
    // Holds for entries without a byte-exact round trip too, such as open-ended lengths: the bytes
    // may change, the value may not.
    EXPECT_EQ(decode(encode(*v)), *v) << "our encoding decodes to the same value";
    ++seen;
  }
  EXPECT_EQ(seen, 82);
}

TEST(Cbor, ValuesCopyAndCompareDeeply) {
  CborValue a = CborTagged{24, CborArray{text("x"), CborMap{{uint(1), CborValue::floating(NAN)}}}};
  CborValue b = a;
  EXPECT_EQ(a, b) << "NaN compares equal to itself in the data model";
  // Changes the array two levels down in the copy. If the copy shared its content with the
  // original, both would change and still be equal.
  b.get_if<CborTagged>()->content().get_if<CborArray>()->push_back(CborValue::null());
  EXPECT_NE(a, b) << "the copy is deep";
  CborValue c = std::move(b);
  EXPECT_EQ(kind_name(c), "Tag");
  // As doubles these two compare equal, but they are encoded differently, f90000 and f98000, so
  // the data model keeps them apart. In the same way the integer 1 and the float 1.0 are different
  // values.
  EXPECT_NE(CborValue::floating(0.0), CborValue::floating(-0.0));
  EXPECT_NE(uint(1), CborValue::floating(1.0));
}

}  // namespace cbor_test
}  // namespace zv::core::cbor
