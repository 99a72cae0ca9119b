/*
 * Checks the debug notation for records, enums, containers, text and JSON values. The sample types
 * in `demo` each supply a `debug_write` overload that appends to a string, and `to_debug` uses
 * these overloads also when such a value sits inside a vector or an optional. Quoting is tested
 * separately for strings and for single characters, because the two escape different quote marks.
 * JSON values have their own entry points and name the kind of each value.
 */
#include <zv/core/debug.hpp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace demo {

// Shapes of records and errors as the program declares them.
struct PayloadTooShort {
  std::size_t expected;
  std::size_t got;
};
// Declared in the namespace of its type so that argument-dependent lookup finds it from the
// templates in zv::core. The same holds for the overloads below.
void debug_write(std::string& out, const PayloadTooShort& e) {
  zv::core::DebugStruct(out, "PayloadTooShort").field("expected", e.expected).field("got", e.got).finish();
}

struct Entry {
  std::uint8_t source_side;
  std::uint16_t target_id;
  std::int16_t scale;
};
void debug_write(std::string& out, const Entry& e) {
  zv::core::DebugStruct(out, "Entry")
      .field("source_side", e.source_side)
      .field("target_id", e.target_id)
      .field("scale", e.scale)
      .finish();
}

enum class Protocol { V07, Legacy };
// Appends the bare name without quotes, so an enum reads as a variant and not as a string.
void debug_write(std::string& out, Protocol p) { out += p == Protocol::V07 ? "V07" : "Legacy"; }

struct Unit {};
// Finishing without a field leaves just the name, with no braces.
void debug_write(std::string& out, const Unit&) { zv::core::DebugStruct(out, "Unit").finish(); }

}  // namespace demo

namespace zv::core {
namespace debug_test {

TEST(DebugNotation, RecordsVariantsAndContainers) {
  EXPECT_EQ(to_debug(demo::PayloadTooShort{4, 2}), "PayloadTooShort { expected: 4, got: 2 }");
  EXPECT_EQ(to_debug(demo::Unit{}), "Unit");
  EXPECT_EQ(to_debug(demo::Protocol::Legacy), "Legacy");

  std::string out;
  // The builder appends to `out`, hence the `clear` calls between the cases. A std::uint8_t is
  // shown as the number 7, not as a character.
  DebugTuple(out, "UnknownSubCmd").field(std::uint8_t{7}).finish();
  EXPECT_EQ(out, "UnknownSubCmd(7)");
  out.clear();
  DebugTuple(out, "NotConnected").finish();
  EXPECT_EQ(out, "NotConnected");
  out.clear();
  DebugTuple(out, "Adapter").field(std::string("no \"radio\"")).finish();
  EXPECT_EQ(out, R"(Adapter("no \"radio\""))");

  EXPECT_EQ(to_debug(std::optional<int>{3}), "Some(3)");
  EXPECT_EQ(to_debug(std::optional<int>{}), "None");
  EXPECT_EQ(to_debug(std::vector<int>{1, 2}), "[1, 2]");
  EXPECT_EQ(to_debug(std::vector<int>{}), "[]");
  // Bytes in a container are numbers too: 'R' appears as 82.
  EXPECT_EQ(to_debug(std::array<std::uint8_t, 4>{'R', '2', 'O', '7'}), "[82, 50, 79, 55]");
  EXPECT_EQ(to_debug(std::optional<std::string>{"dev"}), "Some(\"dev\")");
  EXPECT_EQ(to_debug(std::vector<demo::Entry>{{1, 65535, -3}}),
            "[Entry { source_side: 1, target_id: 65535, scale: -3 }]");
  // Nested values go through their own overloads, so the enum inside the vector inside the
  // optional still prints as V07.
  EXPECT_EQ(to_debug(std::optional<std::vector<demo::Protocol>>{{demo::Protocol::V07}}), "Some([V07])");
  EXPECT_EQ(to_debug(std::tuple<int, bool>{1, true}), "(1, true)");
  // A tuple of one keeps a trailing comma, which tells it apart from a value in parentheses.
  EXPECT_EQ(to_debug(std::tuple<int>{1}), "(1,)");
  EXPECT_EQ(to_debug(std::pair<std::string, int>{"a", 1}), "(\"a\", 1)");
  EXPECT_EQ(to_debug(std::int8_t{-128}), "-128");
  EXPECT_EQ(to_debug(std::uint64_t{18446744073709551615ULL}), "18446744073709551615");
  EXPECT_EQ(to_debug(1.0), "1.0");
  EXPECT_EQ(to_debug(0.5f), "0.5");
}

TEST(DebugNotation, QuotedTextEscapes) {
  struct Case {
    std::string_view why, text, quoted;
  };
  const Case cases[] = {
      {"plain", "abc", R"("abc")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"single quote stays", "it's", R"("it's")"},
      {"named control escapes", std::string_view("\t\r\n\0", 4), R"("\t\r\n\0")"},
      {"other controls as code points", "\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"C1 control", "\u0085", R"("\u{85}")"},
      {"printable non-ASCII kept", "caf\u00e9 \u6f22 \U0001f600", "\"caf\u00e9 \u6f22 \U0001f600\""},
      {"no-break space is escaped", "a\u00a0b", R"("a\u{a0}b")"},
      {"zero-width joiner is a format character", "\u200d", R"("\u{200d}")"},
      {"combining mark is escaped", "e\u0301", R"("e\u{301}")"},
      {"private use", "\ue000", R"("\u{e000}")"},
      {"line separator", "\u2028", R"("\u{2028}")"},
      {"ill-formed byte shows as replacement", "\xff", "\"\ufffd\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string out;
    debug_write_str(out, c.text);
    EXPECT_EQ(out, c.quoted);
  }
  std::string ch;
  // Here the single quote is escaped and the double quote is not, the reverse of the rule for
  // strings. The three results collect in one string because each call appends.
  debug_write_char(ch, U'\'');
  debug_write_char(ch, U'"');
  debug_write_char(ch, U'\u00e9');
  EXPECT_EQ(ch, R"('\'''"''é')");
}

TEST(DebugNotation, JsonValues) {
  using nlohmann::json;
  struct Case {
    std::string_view why;
    json value;
    std::string_view text;
  };
  // Numbers keep their kind: 1.0 stays "1.0" and does not turn into the integer 1, and the largest
  // unsigned 64-bit value keeps all its digits.
  const Case cases[] = {
      {"null", nullptr, "Null"},
      {"booleans", json::array({true, false}), "Array [Bool(true), Bool(false)]"},
      {"integers", json::array({2, -7, 18446744073709551615ULL}),
       "Array [Number(2), Number(-7), Number(18446744073709551615)]"},
      {"floats as the writer writes them", json::array({1.0, 1.5e-7, 1e16}),
       "Array [Number(1.0), Number(1.5e-7), Number(1e16)]"},
      {"string", "a\"b\n", R"(String("a\"b\n"))"},
      {"object keys in byte order", json::parse(R"({"b":1,"a":[]})"),
       R"(Object {"a": Array [], "b": Number(1)})"},
      {"empty object", json::object(), "Object {}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(debug_json(c.value), c.text);
  }
  // The member form takes a pointer, so an absent member (null pointer, "None") differs from one
  // that is present.
  const json two = 2;
  EXPECT_EQ(debug_json_member(&two), "Some(Number(2))");
  EXPECT_EQ(debug_json_member(nullptr), "None");
}

}  // namespace debug_test
}  // namespace zv::core
