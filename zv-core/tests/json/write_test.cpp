/*
 * Pins the exact text that the JSON writer produces, from single numbers and strings up to whole
 * documents. There are two routes to a document: `write` and `write_pretty` take a finished tree,
 * whose keys come out sorted, while `Writer` emits text as its methods are called and keeps the
 * call order. The nesting tests drive `Writer` and the flag container `InlineBits` past 64
 * entries, where storage changes. Several tests parse the output again, so the text is checked as
 * valid JSON and not just as a string.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zv/core/json.hpp>

namespace write_test {

namespace zj = zv::core::json;
using nlohmann::json;

namespace {

TEST(JsonWrite, F64Forms) {
  struct Case {
    double value;
    const char* text;
  };
  // The layout depends on magnitude. 1e15 is written out in full with ".0" while 1e16 takes an
  // exponent, and 0.00001 stays plain while 0.000001 becomes 1e-6. A whole number keeps ".0" so
  // that it reads back as a float, and NaN and the infinities become null because JSON has no form
  // for them.
  const Case cases[] = {
      {1.0, "1.0"},
      {5.0, "5.0"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1234567890123456.0, "1234567890123456.0"},
      {12345678901234567.0, "1.2345678901234568e16"},
      {1.5e-7, "1.5e-7"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {0.00012345, "0.00012345"},
      {-2.5e300, "-2.5e300"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zj::format_f64(c.value), c.text);
  }
}

TEST(JsonWrite, F32FormsUseTheFloatsOwnShortestText) {
  struct Case {
    float value;
    const char* text;
  };
  // Widening to double first would print 0.1f as 0.10000000149011612, so the digits must come from
  // the float itself. The limits for exponents differ from those for double as well: 1e13f already
  // takes an exponent, and 1e-6f is still plain.
  const Case cases[] = {
      {0.1f, "0.1"},
      {1.0f, "1.0"},
      {16777216.0f, "16777216.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {1e-5f, "0.00001"},
      {1e-6f, "0.000001"},
      {1e-7f, "1e-7"},
      {3.4028235e38f, "3.4028235e38"},
      {-1.25f, "-1.25"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zj::format_f32(c.value), c.text);
  }
}

TEST(JsonWrite, Escapes) {
  std::string out;
  // The length is given because the text ends in a NUL, which a plain C string constructor would
  // drop. The 14 bytes count the two-byte é as two.
  zj::append_quoted(out, std::string("\"\\\b\f\n\r\t\x01\x1f\x7f/\xc3\xa9\0", 14));
  EXPECT_EQ(out, std::string("\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\xc3\xa9\\u0000\""));
}

TEST(JsonWrite, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  struct Case {
    const char* why;
    std::string text;
    std::string written;
  };
  // Replacement is per byte, not per sequence: the two bytes of the cut sequence give two U+FFFD,
  // and the three bytes of the surrogate give three. The literals are split before "b" because a
  // hex escape would otherwise take that letter as one more digit.
  const Case cases[] = {
      {"stray byte", "a\xff" "b", "\"a\xef\xbf\xbd" "b\""},
      {"cut sequence at the end", "\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"encoded surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"valid four-byte kept", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string out;
    zj::append_quoted(out, c.text);
    EXPECT_EQ(out, c.written);
    EXPECT_TRUE(zj::parse(out).has_value());
  }
}

TEST(JsonWrite, CompactAndPrettyTrees) {
  // The keys are given as c, b, a, s and expected as a, b, c, s, since the default nlohmann object
  // is an ordered map.
  json v = json::parse(R"({"c":[],"b":{},"a":[1,{"y":-2,"x":2.5}],"s":"t"})");
  EXPECT_EQ(zj::write(v), R"({"a":[1,{"x":2.5,"y":-2}],"b":{},"c":[],"s":"t"})");
  EXPECT_EQ(zj::write_pretty(v),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {\n"
            "      \"x\": 2.5,\n"
            "      \"y\": -2\n"
            "    }\n"
            "  ],\n"
            "  \"b\": {},\n"
            "  \"c\": [],\n"
            "  \"s\": \"t\"\n"
            "}");
  EXPECT_EQ(zj::write(json(std::numeric_limits<double>::quiet_NaN())), "null");
  // The largest unsigned and smallest signed 64-bit values show that integers do not pass through
  // a double, which would lose their low digits.
  EXPECT_EQ(zj::write(json(18446744073709551615ull)), "18446744073709551615");
  EXPECT_EQ(zj::write(json(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(zj::write(json(3.0)), "3.0");
}

TEST(JsonWrite, InsertionOrderDoesNotMatterForTrees) {
  json v = json::object();
  v["version"] = 1;
  v["flags"] = 2;
  v["entries"] = json::array();
  EXPECT_EQ(zj::write(v), R"({"entries":[],"flags":2,"version":1})");
}

TEST(JsonWrite, WriterKeepsDeclarationOrder) {
  // Each value in an object needs a `key` call before it, while array elements are written
  // directly. The calls chain because they hand the writer back.
  zj::Writer w{zj::Style::pretty};
  w.begin_object();
  w.key("my_id").integer(-1);
  w.key("config_id").unsigned_integer(2);
  w.key("f").f32(0.1f);
  w.key("d").f64(std::nan(""));
  w.key("list").begin_array().string("a\n").null().boolean(true).end_array();
  w.key("empty").begin_array().end_array();
  // A finished tree can be placed inside the stream. Its own keys are sorted, so "b","a" turns
  // into "a","b", and its lines are indented for the depth at which it sits.
  w.key("tree").value(json::parse(R"({"b":1,"a":[2]})"));
  w.end_object();
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"my_id\": -1,\n"
            "  \"config_id\": 2,\n"
            "  \"f\": 0.1,\n"
            "  \"d\": null,\n"
            "  \"list\": [\n"
            "    \"a\\n\",\n"
            "    null,\n"
            "    true\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"tree\": {\n"
            "    \"a\": [\n"
            "      2\n"
            "    ],\n"
            "    \"b\": 1\n"
            "  }\n"
            "}");
  // A writer built without a style produces compact text.
  zj::Writer c;
  c.begin_object().key("b").integer(1).key("a").begin_object().end_object().end_object();
  EXPECT_EQ(c.text(), R"({"b":1,"a":{}})");
}

// The nesting of the first 64 levels is kept inline and deeper levels apart: commas, keys and
// closes must come out right on both sides of that boundary, in both styles.
TEST(JsonWrite, DeepNestingAcrossTheInlineLevels) {
  for (auto style : {zj::Style::compact, zj::Style::pretty}) {
    SCOPED_TRACE(style == zj::Style::pretty ? "pretty" : "compact");
    constexpr int depth = 100;
    // The expected tree grows from the innermost [1] outwards: level 99 gives [99,[1],-99], and
    // level 98 wraps that in {"a":98,"b":...}. Odd levels are arrays and even levels are objects,
    // so both kinds of container occur on each side of the boundary.
    json expected = json::array({1});
    for (int level = depth - 1; level > 0; --level)
      expected = level % 2 ? json::array({level, expected, -level}) : json{{"a", level}, {"b", expected}};
    zj::Writer w{style};
    // The lambda receives itself as `self` because it cannot name its own `auto` variable inside
    // its initializer.
    auto write_level = [&](auto&& self, int level) -> void {
      if (level == depth) {
        w.begin_array().integer(1).end_array();
        return;
      }
      if (level % 2) {
        w.begin_array().integer(level);
        self(self, level + 1);
        // Writing a value after the inner levels have closed checks that this level's state was
        // restored: the comma before -level is right only if the writer still knows that the array
        // has elements.
        w.integer(-level).end_array();
      } else {
        w.begin_object().key("a").integer(level).key("b");
        self(self, level + 1);
        w.end_object();
      }
    };
    write_level(write_level, 1);
    // With exceptions turned off, malformed text yields a discarded value, so the assertion below
    // can show the start of the text.
    auto back = json::parse(w.text(), nullptr, false);
    ASSERT_FALSE(back.is_discarded()) << w.text().substr(0, 200);
    EXPECT_EQ(back, expected);
  }
}

// The inline flags as a stack, against a plain vector, through the boundary and back.
TEST(JsonWrite, InlineBitsKeepEachLevelsFlag) {
  zj::detail::InlineBits stack;
  std::vector<bool> model;
  for (int i = 0; i < 150; ++i) {
    stack.push(i % 3 == 0);
    model.push_back(i % 3 == 0);
    // Every fifth entry is flipped in place after its push: at 0 the pushed true becomes false, at
    // 5 the pushed false becomes true. This exercises changes to the top entry on both sides of
    // the boundary.
    if (i % 5 == 0) {
      stack.set_back(!stack.back());
      model.back() = !model.back();
    }
    ASSERT_EQ(stack.back(), model.back()) << "push " << i;
  }
  // Popping down to empty rechecks each level, so a push or flip that had disturbed an older flag
  // would show here.
  while (!model.empty()) {
    ASSERT_EQ(stack.size(), model.size());
    ASSERT_EQ(stack.back(), model.back()) << "level " << model.size();
    stack.pop();
    model.pop_back();
  }
  EXPECT_TRUE(stack.empty());
}

// The inline flags by index (a record's fields), on both sides of the boundary.
TEST(JsonWrite, InlineBitsSetByIndex) {
  // The sizes lie below the inline capacity, exactly at it and well beyond it.
  for (const std::size_t n : {std::size_t{10}, std::size_t{64}, std::size_t{150}}) {
    SCOPED_TRACE(n);
    zj::detail::InlineBits bits(n);
    std::vector<bool> model(n, false);
    for (std::size_t i = 0; i < n; i += 3) {
      bits.set(i, true);
      model[i] = true;
    }
    // For 150 the stride of three stops at 147, so the last flag, 149, is set here; for 10 and 64
    // the loop has already reached it. Clearing flag 0 then checks that `set` can also turn a flag
    // off.
    bits.set(n - 1, true);
    model[n - 1] = true;
    bits.set(0, false);
    model[0] = false;
    ASSERT_EQ(bits.size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(bits.test(i), model[i]) << "flag " << i;
  }
}

TEST(JsonWrite, RoundTripsThroughTheReader) {
  const char* docs[] = {
      R"({"a":[1,-2,3.5,1e300,-0.0,"\u0001\"x"],"b":{"c":null,"d":true}})",
      R"([0.1,0.2,0.30000000000000004,123456789.125,5e-324,18446744073709551615])",
  };
  for (const char* d : docs) {
    SCOPED_TRACE(d);
    auto v = zj::parse(d);
    ASSERT_TRUE(v.has_value());
    for (auto style : {zj::Style::compact, zj::Style::pretty}) {
      // The reader's value is written and read again in both styles, so layout must not affect the
      // value.
      auto again = zj::parse(zj::write(*v, style));
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(*again, *v);
    }
  }
}

}  // namespace

}  // namespace write_test
