/*
 * Exercises the rule pack reader, the writer and the separate validation step. Input is assembled
 * from JSON text: rule_json() yields a valid rule with a member dropped or added, and pack_json()
 * wraps rules into a pack, so that a failing case differs from a good one in one place.
 * parse_rule_pack returns either a pack or an error text that ends in a position, while
 * validate_rule_pack works on a pack that has already been read and lists findings about its
 * content. The writer is tested by exact text and by reading its output back.
 */
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <zv/perception/dsl/ir.hpp>

namespace zv::perception::dsl {
namespace ir_test {

// A rule as JSON text with one member replaced or added.
std::string rule_json(const std::string& extra = "", const std::string& without = "") {
  // These six members are enough for the reader to accept a rule; preconditions and both timings
  // may be left out.
  std::string members[][2] = {
      {"id", R"("r1")"},
      {"group", R"("legs")"},
      {"inputs", R"(["nose"])"},
      {"when", R"({"op": "gt", "args": [1, 0]})"},
      {"modifier", R"("click")"},
      {"emit", R"({"kind": "discrete", "label": "jump.start"})"},
  };
  std::string s = "{";
  bool first = true;
  for (auto& m : members) {
    // To replace a member, name it in `without` and give the new one in `extra`. Naming it in
    // `extra` alone leaves both in the text, which is how the duplicate field case is made.
    if (m[0] == without) continue;
    // The second pair of parentheses is needed: without it two character pointers would be added,
    // which does not compile.
    s += (first ? "" : ", ") + ("\"" + m[0] + "\": " + m[1]);
    first = false;
  }
  // `extra` goes in last and verbatim, so it may hold several members separated by commas.
  if (!extra.empty()) s += (first ? "" : ", ") + extra;
  return s + "}";
}

// `when` with `levels` nodes nested below it; each adds an object and an array.
std::string nested_node(int levels) {
  // There is one outer node on top of `levels`, and each node opens an object and an array. Inside
  // a pack, three levels are already open: the pack object, the rules array and the rule object.
  // So nested_node(61) reaches 3 + 2 * 62 = 127 levels, which is accepted, and nested_node(62)
  // reaches 129, which is refused.
  std::string s = R"({"op": "n", "args": [)";
  for (int i = 0; i < levels; ++i) s += R"({"op": "n", "args": [)";
  for (int i = 0; i < levels; ++i) s += "]}";
  return s + "]}";
}

std::string pack_json(const std::string& rules) {
  // The text stays on a single line as long as the rules do, and the column checks further down
  // depend on that. An empty argument gives an empty rules array.
  return R"({"schema_version": 1, "rule_pack_id": "p", "rule_pack_version": "0.1", "rules": [)" + rules + "]}";
}

TEST(RulePackReader, ReadsAndWritesTheCanonicalForm) {
  // Members are deliberately out of order, "comment" and "extra" are unknown to the reader and get
  // dropped, and the second rule leaves out its timings, preconditions and `when` arguments.
  const std::string text = R"({
    "rule_pack_version": "2.0", "schema_version": 3, "rule_pack_id": "demo", "comment": "dropped",
    "rules": [
      {"id": "jump", "group": "legs", "inputs": ["leftHip", "leftKnee"], "modifier": "duration",
       "duration_ms": 500, "cooldown_ms": null, "extra": {"deep": [1, 2]},
       "preconditions": [{"op": "visible", "args": ["leftHip"]}],
       "when": {"op": "and", "args": [{"op": "gt", "args": [2, "0.5"]}, 1.25, true2]},
       "emit": {"label": "jump.start", "kind": "discrete"}},
      {"id": "aim", "group": "arms", "inputs": ["rightWrist"], "modifier": "continuous",
       "when": {"op": "const"},
       "emit": {"target": "cursor", "kind": "continuous",
                "fields": {"dy": {"op": "axis", "args": ["rightWrist", "y"]}, "dx": {"op": "const", "args": [1]},
                           "dy": {"op": "const", "args": [-0.5]}}}}
    ]})";
  // "true2" is not JSON; replace it by a plain number argument.
  std::string fixed = text;
  // The marker has to remain in the text above: if find returned npos, replace would throw
  // std::out_of_range.
  fixed.replace(fixed.find("true2"), 5, "1e-7");
  auto pack = parse_rule_pack(fixed);
  // ASSERT ends the test here, since the lines below dereference the pack. The streamed error() is
  // evaluated on failure only, when there is an error to read.
  ASSERT_TRUE(pack.has_value()) << pack.error();
  EXPECT_EQ(pack->schema_version, 3U);
  ASSERT_EQ(pack->rules.size(), 2U);
  const auto& r0 = pack->rules[0];
  EXPECT_EQ(r0.modifier, RuleModifier::duration);
  EXPECT_EQ(r0.duration_ms, 500U);
  // A null timing reads the same as a missing one.
  EXPECT_FALSE(r0.cooldown_ms.has_value());
  ASSERT_EQ(r0.when.args.size(), 3U);
  const auto& gt = std::get<IrNode>(r0.when.args[0].value);
  // A JSON integer argument is held as a double, while quoted digits remain a string. std::get
  // throws on any other alternative, so these lines check the type along with the value.
  EXPECT_EQ(std::get<double>(gt.args[0].value), 2.0);
  EXPECT_EQ(std::get<std::string>(gt.args[1].value), "0.5");
  const auto& cont = std::get<EmitKind::Continuous>(pack->rules[1].emit.value);
  // Three fields were given, but two of them share the name "dy".
  EXPECT_EQ(cont.fields.size(), 2U);
  // A field name given twice keeps the later node.
  EXPECT_EQ(std::get<double>(cont.fields.at("dy").args[0].value), -0.5);
  EXPECT_TRUE(pack->rules[1].when.args.empty());

  // The canonical form has a fixed member order whatever the input order was, sorted field names,
  // and doubles with a decimal point or exponent. Absent timings are written as null and missing
  // preconditions or arguments as empty arrays.
  const std::string want = R"({
  "schema_version": 3,
  "rule_pack_id": "demo",
  "rule_pack_version": "2.0",
  "rules": [
    {
      "id": "jump",
      "group": "legs",
      "inputs": [
        "leftHip",
        "leftKnee"
      ],
      "preconditions": [
        {
          "op": "visible",
          "args": [
            "leftHip"
          ]
        }
      ],
      "when": {
        "op": "and",
        "args": [
          {
            "op": "gt",
            "args": [
              2.0,
              "0.5"
            ]
          },
          1.25,
          1e-7
        ]
      },
      "duration_ms": 500,
      "cooldown_ms": null,
      "modifier": "duration",
      "emit": {
        "kind": "discrete",
        "label": "jump.start"
      }
    },
    {
      "id": "aim",
      "group": "arms",
      "inputs": [
        "rightWrist"
      ],
      "preconditions": [],
      "when": {
        "op": "const",
        "args": []
      },
      "duration_ms": null,
      "cooldown_ms": null,
      "modifier": "continuous",
      "emit": {
        "kind": "continuous",
        "target": "cursor",
        "fields": {
          "dx": {
            "op": "const",
            "args": [
              1.0
            ]
          },
          "dy": {
            "op": "const",
            "args": [
              -0.5
            ]
          }
        }
      }
    }
  ]
})";
  EXPECT_EQ(pack->serialize(), want);
  // Equality of whole packs holds because the first reading already dropped the unknown members
  // and merged the repeated field; the written text has nothing left to lose.
  auto again = parse_rule_pack(pack->serialize());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, *pack);
  // Passing false selects the form without line breaks and indentation, which must carry the same
  // content.
  auto compact = parse_rule_pack(pack->serialize(false));
  ASSERT_TRUE(compact.has_value()) << compact.error();
  EXPECT_EQ(*compact, *pack);
}

TEST(RulePackReader, WritesNumbersInShortestFormAndNonFiniteAsNull) {
  // The pack is built in memory because JSON has no literal for infinity.
  DslIr p;
  p.schema_version = 1;
  p.rule_pack_id = "n";
  IrRule r;
  r.id = "a\"b\n";
  r.when.op = "add";
  r.when.args = {IrNodeArg{0.0}, IrNodeArg{1e16}, IrNodeArg{0.1}, IrNodeArg{1.5e-7},
                 IrNodeArg{std::numeric_limits<double>::infinity()}};
  r.emit.value = EmitKind::Discrete{"x"};
  p.rules.push_back(r);
  const std::string s = p.serialize(false);
  // Infinity is written as null. The reader refuses a null argument, so this text is not meant to
  // be read back.
  EXPECT_NE(s.find(R"("args":[0.0,1e16,0.1,1.5e-7,null])"), std::string::npos) << s;
  // Inside the raw string, \n is a backslash and a letter, so this looks for the escaped newline
  // in the output, not for a real one.
  EXPECT_NE(s.find(R"("id":"a\"b\n")"), std::string::npos) << s;
}

TEST(RulePackReader, RefusesBadPacksWithTheReaderText) {
  struct C {
    const char* why;
    std::string text;
    std::string message;
  };
  const std::string modifiers = "one of `click`, `press`, `repeated`, `duration`, `continuous`";
  // Each message is the start of the expected error, without its position. Values are checked as
  // they are met, and missing members when the object ends: {"schema_version": 1.0} is therefore
  // reported for its type although the other members are absent too. A fault anywhere inside a
  // node argument gives the one message about IrNodeArg, however deep it lies, whereas a fault in
  // the `when` node itself keeps its own text.
  const C cases[] = {
      {"missing modifier", pack_json(rule_json("", "modifier")), "missing field `modifier`"},
      {"missing emit", pack_json(rule_json("", "emit")), "missing field `emit`"},
      {"a member named modifiers is not modifier", pack_json(rule_json(R"("modifiers": "click")", "modifier")),
       "missing field `modifier`"},
      {"first missing member in declaration order", pack_json(R"({"when": {"op": "x"}})"), "missing field `id`"},
      {"missing pack member", R"({"rules": []})", "missing field `schema_version`"},
      {"repeated member", pack_json(rule_json(R"("id": "again")")), "duplicate field `id`"},
      {"unknown modifier", pack_json(rule_json(R"("modifier": "tap")", "modifier")),
       "unknown variant `tap`, expected " + modifiers},
      {"modifier as a number", pack_json(rule_json(R"("modifier": 5)", "modifier")), "expected value"},
      {"modifier as null", pack_json(rule_json(R"("modifier": null)", "modifier")), "expected value"},
      {"unknown emit kind", pack_json(rule_json(R"("emit": {"kind": "analog", "label": "x"})", "emit")),
       "unknown variant `analog`, expected `discrete` or `continuous`"},
      {"emit without kind", pack_json(rule_json(R"("emit": {"label": "x"})", "emit")), "missing field `kind`"},
      {"emit kind twice", pack_json(rule_json(R"("emit": {"kind": "discrete", "label": "x", "kind": "discrete"})", "emit")),
       "duplicate field `kind`"},
      {"discrete without label", pack_json(rule_json(R"("emit": {"kind": "discrete"})", "emit")),
       "missing field `label`"},
      {"continuous without fields", pack_json(rule_json(R"("emit": {"kind": "continuous", "target": "t"})", "emit")),
       "missing field `fields`"},
      {"emit as text", pack_json(rule_json(R"("emit": "x")", "emit")),
       "invalid type: string \"x\", expected internally tagged enum EmitKind"},
      {"field node without op", pack_json(rule_json(R"("emit": {"kind": "continuous", "target": "t", "fields": {"a": {}}})", "emit")),
       "missing field `op`"},
      {"argument true", pack_json(rule_json(R"("when": {"op": "not", "args": [true]})", "when")),
       "data did not match any variant of untagged enum IrNodeArg"},
      {"argument null", pack_json(rule_json(R"("when": {"op": "not", "args": [null]})", "when")),
       "data did not match any variant of untagged enum IrNodeArg"},
      {"argument object without op", pack_json(rule_json(R"("when": {"op": "not", "args": [{"args": []}]})", "when")),
       "data did not match any variant of untagged enum IrNodeArg"},
      {"fault deep inside a nested argument",
       pack_json(rule_json(R"("when": {"op": "not", "args": [{"op": "a", "args": [{"op": "b", "args": [false]}]}]})", "when")),
       "data did not match any variant of untagged enum IrNodeArg"},
      {"when without op", pack_json(rule_json(R"("when": {})", "when")), "missing field `op`"},
      {"when null", pack_json(rule_json(R"("when": null)", "when")), "invalid type: null, expected struct IrNode"},
      {"precondition without op", pack_json(rule_json(R"("preconditions": [{"args": []}])")), "missing field `op`"},
      {"fractional schema version", R"({"schema_version": 1.0})", "invalid type: floating point `1.0`, expected u32"},
      {"negative schema version", R"({"schema_version": -1})", "invalid value: integer `-1`, expected u32"},
      {"schema version too large", R"({"schema_version": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"negative cooldown", pack_json(rule_json(R"("cooldown_ms": -5)")), "invalid value: integer `-5`, expected u64"},
      {"input not a string", pack_json(rule_json(R"("inputs": [1])", "inputs")),
       "invalid type: integer `1`, expected a string"},
      {"rules not an array", R"({"schema_version": 1, "rule_pack_id": "p", "rule_pack_version": "", "rules": {}})",
       "invalid type: map, expected a sequence"},
      {"pack is a string", R"("pack")", "invalid type: string \"pack\", expected struct DslIr"},
      {"empty file", "", "EOF while parsing a value"},
      {"byte-order mark", "\xEF\xBB\xBF" + pack_json(""), "expected value"},
      {"two documents", pack_json("") + pack_json(""), "trailing characters"},
      {"unterminated object", R"({"schema_version": 1)", "EOF while parsing an object"},
      {"129 levels of nesting", pack_json(rule_json(R"("when": )" + nested_node(62), "when")),
       "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = parse_rule_pack(c.text);
    // An accepted pack has no error to compare, so the test stops here instead of going on.
    ASSERT_FALSE(r.has_value());
    // Comparing the prefix leaves out the line and column, whose presence alone is checked next.
    EXPECT_EQ(r.error().substr(0, c.message.size()), c.message) << r.error();
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
  }
}

// A member of the wrong type is reported where its value stands, whether it is read at once
// (`group`) or held until the emit object's kind is known (`label`, `target`).
TEST(RulePackReader, PlacesAWronglyTypedMemberAtItsValue) {
  struct C {
    const char* why;
    std::string text;
  };
  // "123" must occur once in each text, because the position is found by searching for it. The
  // array [1, 2, 3] in the last case does not match thanks to its spaces. That array also moves
  // the end of the emit object away from the label, so a position taken at the object's end would
  // be noticed.
  const C cases[] = {
      {"group, read at once", pack_json(rule_json(R"("group": 123)", "group"))},
      {"continuous target", pack_json(rule_json(R"("emit": {"kind": "continuous", "target": 123, "fields": {"dx": {"op": "const", "args": [1]}}})", "emit"))},
      {"target before the kind", pack_json(rule_json(R"("emit": {"target": 123, "fields": {}, "kind": "continuous"})", "emit"))},
      {"discrete label", pack_json(rule_json(R"("emit": {"kind": "discrete", "label": 123, "extra": [1, 2, 3]})", "emit"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = parse_rule_pack(c.text);
    ASSERT_FALSE(r.has_value());
    // One line of text: the column is the value's last character.
    const auto column = c.text.find("123") + 3;
    // Here the whole text is compared, position included.
    EXPECT_EQ(r.error(), "invalid type: integer `123`, expected a string at line 1 column " + std::to_string(column));
  }
}

TEST(RulePackReader, AcceptsWhatTheFormatAllows) {
  struct C {
    const char* why;
    std::string text;
  };
  // For a continuous emit the numeric label is skipped without a type check, because that kind has
  // no label. 18446744073709551615 is the largest 64-bit unsigned value. Operator names are not
  // checked on reading; an unknown one is left to evaluation, where it yields 0.
  const C cases[] = {
      {"empty rules", pack_json("")},
      {"kind after the other members", pack_json(rule_json(R"("emit": {"label": "x", "kind": "discrete"})", "emit"))},
      {"continuous ignores a label member",
       pack_json(rule_json(R"("emit": {"label": 5, "kind": "continuous", "target": "t", "fields": {}})", "emit"))},
      {"timings null", pack_json(rule_json(R"("duration_ms": null, "cooldown_ms": null)"))},
      {"largest timings", pack_json(rule_json(R"("duration_ms": 18446744073709551615)"))},
      {"127 levels of nesting", pack_json(rule_json(R"("when": )" + nested_node(61), "when"))},
      {"any operator text", pack_json(rule_json(R"("when": {"op": "no such op"})", "when"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = parse_rule_pack(c.text);
    EXPECT_TRUE(r.has_value()) << r.error();
  }
}

TEST(RulePackValidation, ReportsEveryFindingInOrder) {
  // Empty names and a schema version of 0 pass the reader, because it checks structure and types
  // only; judging the values is left to validation.
  auto pack = parse_rule_pack(R"({"schema_version": 0, "rule_pack_id": "", "rule_pack_version": "", "rules": [
      {"id": "", "group": "", "inputs": [], "when": {"op": "x"}, "modifier": "press",
       "emit": {"kind": "discrete", "label": "l"}},
      {"id": "ok", "group": " ", "inputs": ["nose"], "when": {"op": "x"}, "modifier": "press",
       "emit": {"kind": "discrete", "label": "l"}},
      {"id": "r3", "group": "g", "inputs": ["nose", "Nose", "tail"], "when": {"op": "x"}, "modifier": "press",
       "emit": {"kind": "discrete", "label": "l"}},
      {"id": "ok", "group": "g", "inputs": ["nose"], "when": {"op": "x", "args": ["tail"]}, "modifier": "press",
       "emit": {"kind": "discrete", "label": "l"}}]})");
  ASSERT_TRUE(pack.has_value()) << pack.error();
  // Pack findings come first, then the rules in pack order. A group of one blank is enough, and
  // the empty rule_pack_version gives no finding. Joint names are matched exactly, so 'Nose' is
  // unknown. They are checked in `inputs` only: the 'tail' among the last rule's `when` arguments
  // is not listed.
  const std::vector<std::string> want = {
      "schema_version must be >= 1",
      "rule_pack_id is required",
      "rule id is required",
      "rule '': group is required",
      "rule '': inputs must not be empty",
      "rule 'r3': unknown joint 'Nose'",
      "rule 'r3': unknown joint 'tail'",
  };
  EXPECT_EQ(validate_rule_pack(*pack), want);

  // A repeated id is a warning and not a finding, since the interpreter keeps separate state for
  // rules that share one.
  EXPECT_EQ(rule_pack_warnings(*pack), std::vector<std::string>{"duplicate rule id 'ok'"});

  // A pack without rules is valid.
  auto good = parse_rule_pack(pack_json(""));
  ASSERT_TRUE(good.has_value());
  EXPECT_TRUE(validate_rule_pack(*good).empty());
}

}  // namespace ir_test
}  // namespace zv::perception::dsl
